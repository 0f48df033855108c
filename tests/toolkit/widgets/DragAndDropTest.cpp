// File drags: the local paths in the order handed over, refused whole when one of them names a file
// that the path type cannot hold as it is (a backslash, bytes that are not UTF-8).
#include <gtest/gtest.h>

#include <QMimeData>
#include <QUrl>
#include <memory>

#include "DragSupport.h"
#include "nglDragAndDrop.h"

namespace {

TEST(DragAndDrop, PathListKeepsOrderAndRefusesNamesThePathTypeCannotHold) {
  const struct {
    const char* what;
    QList<QUrl> urls;
    QStringList paths;
  } cases[] = {
      {"in order", {QUrl::fromLocalFile("/b/2.wav"), QUrl::fromLocalFile("/a/1.wav")}, {"/b/2.wav", "/a/1.wav"}},
      {"not a local file", {QUrl("http://example.invalid/x.wav"), QUrl::fromLocalFile("/a/1.wav")}, {"/a/1.wav"}},
      {"escaped UTF-8", {QUrl::fromEncoded("file:///a/caf%C3%A9.wav")}, {QString::fromUtf8("/a/caf\xC3\xA9.wav")}},
      {"a backslash", {QUrl::fromLocalFile("/a/1.wav"), QUrl::fromEncoded("file:///a/b%5Cc.wav")}, {}},
      {"not UTF-8", {QUrl::fromEncoded("file:///a/caf%E9.wav")}, {}},
      {"a zero byte", {QUrl::fromEncoded("file:///a/b%00c.wav")}, {}},
      {"text only", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<QMimeData> data(qbtest::UrlsData(c.urls));
    EXPECT_EQ(nglDragAndDrop::PathList(data.get()), c.paths);
    EXPECT_EQ(nglDragAndDrop::OffersFiles(data.get()), !c.paths.isEmpty());
  }
}

}  // namespace
