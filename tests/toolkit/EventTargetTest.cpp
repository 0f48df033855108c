// Event connections, without any window: one owner with three handlers whose results and side
// actions each case scripts, and plain event sources.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nuiEventTarget.h"

namespace {

// Declared ahead so that Sink can name Owner as its handler class before Owner, which holds a
// Sink, is defined.
struct Owner;

// The sink as the owner holds it, with a look at its links for the checks.
struct Sink : nuiEventSink<Owner> {
  using nuiEventSink<Owner>::nuiEventSink;
  // Counts the sources this sink holds links for; once a source's last link goes, the checks below
  // expect its entry to go too.
  std::size_t SourceCount() const { return mLinksBySource.size(); }
  // Counts the links held for one source, giving 0 for a source that has no entry at all.
  std::size_t LinkCount(nuiEventSource& s) const {
    auto it = mLinksBySource.find(&s);
    return it == mLinksBySource.end() ? 0 : it->second.size();
  }
  // True while the sink is handling an event; any link change asked for then waits in the queue
  // that Queued counts.
  bool Dispatching() const { return mDispatching; }
  std::size_t Queued() const { return mPendingChanges.size(); }
};

// Each handler logs its call, runs at most one scripted action and returns a scripted result, so a
// case can steer a dispatch from inside it.
struct Owner {
  explicit Owner(std::vector<std::string>* pLog, const std::string& name = "") : log(pLog), prefix(name) {}

  bool A(const nuiEvent& e) { return Call("A", e); }
  bool B(const nuiEvent& e) { return Call("B", e); }
  bool C(const nuiEvent& e) { return Call("C", e); }

  // Logs the prefix, the handler name and ":param" when the link has one: prefix "2" with A and no
  // parameter gives "2A", and B with P2 gives "B:p2". The action is taken out of `once` before it
  // runs, so a nested call of the same handler does not run it again.
  bool Call(const std::string& h, const nuiEvent& e) {
    const char* param = static_cast<const char*>(e.HandlerParam);
    log->push_back(prefix + h + (param ? std::string(":") + param : std::string()));
    auto action = once.find(h);
    if (action != once.end()) {
      auto run = action->second;
      once.erase(action);
      run();
    }
    // A handler that is not listed returns false, so by default an event goes on to every link and
    // target.
    auto r = result.find(h);
    return r != result.end() && r->second;
  }

  std::vector<std::string>* log;
  std::string prefix;
  std::map<std::string, bool> result;                   // handler -> result (default false)
  std::map<std::string, std::function<void()>> once;    // handler -> action at its next call
  // Declared last, so it is built after the log pointer and maps that its handlers use, and
  // destroyed before them.
  Sink sink{this};
};

// Each parameter has its own address, and the handlers log its text, which shows which link called
// them.
char P1[] = "p1";
char P2[] = "p2";
char P3[] = "p3";

using Log = std::vector<std::string>;

struct World {
  Log log;
  nuiEventSource s1, s2, s3;
  // Held by pointer so that a case can destroy the owner while the sources live on; declared after
  // the sources, so it also goes before them.
  std::unique_ptr<Owner> owner = std::make_unique<Owner>(&log);
  Sink& sink() { return owner->sink; }
  // Sends one event from `s` and returns what ran.
  Log Send(nuiEventSource& s, bool* result = nullptr) {
    // Cleared first, so the returned log holds only what this one event ran.
    log.clear();
    const bool r = s.SendEvent();
    if (result) *result = r;
    return log;
  }
};

struct Case {
  const char* name;
  std::function<void(World&)> run;
};

const Case kCases[] = {
    {"newest link first, stop on true, no further target",
     [](World& w) {
       Log other;
       Owner second(&other, "2");
       // Within one sink the newest link runs first. This sink was listed on s1 before `second`,
       // so once B returns true neither A nor second's handler runs, and SendEvent reports true.
       w.sink().Link(w.s1, &Owner::A, P1);
       w.sink().Link(w.s1, &Owner::B, P2);
       second.sink.Link(w.s1, &Owner::A, nullptr);
       bool r = true;
       EXPECT_EQ(w.Send(w.s1, &r), (Log{"B:p2", "A:p1"}));
       EXPECT_FALSE(r);
       EXPECT_EQ(other, (Log{"2A"}));
       other.clear();
       w.owner->result["B"] = true;
       EXPECT_EQ(w.Send(w.s1, &r), (Log{"B:p2"}));
       EXPECT_TRUE(r);
       EXPECT_TRUE(other.empty());
     }},
    {"each handler sees its own link's parameter",
     [](World& w) {
       w.sink().Link(w.s1, &Owner::A, P1);
       w.sink().Link(w.s1, &Owner::A, P2);
       w.sink().Link(w.s1, &Owner::B, nullptr);
       w.sink().Link(w.s2, &Owner::A, P3);
       EXPECT_EQ(w.Send(w.s1), (Log{"B", "A:p2", "A:p1"}));
       EXPECT_EQ(w.Send(w.s2), (Log{"A:p3"}));
     }},
    {"same pair linked twice: two calls, one listing, unlinked newest first",
     [](World& w) {
       w.sink().Link(w.s1, &Owner::A, P1);
       w.sink().Link(w.s1, &Owner::A, P2);
       // The source lists the sink once, however many links the sink holds for it.
       EXPECT_EQ(w.s1.TargetCount(), 1u);
       EXPECT_EQ(w.Send(w.s1), (Log{"A:p2", "A:p1"}));
       // UnlinkPair removes one link per call, the newest (p2) first; the source keeps listing the
       // sink while a link remains.
       w.sink().UnlinkPair(w.s1, &Owner::A);
       EXPECT_TRUE(w.s1.HasTarget(&w.sink()));
       EXPECT_EQ(w.Send(w.s1), (Log{"A:p1"}));
       w.sink().UnlinkPair(w.s1, &Owner::A);
       EXPECT_FALSE(w.s1.HasTarget(&w.sink()));
       EXPECT_EQ(w.sink().SourceCount(), 0u);
       EXPECT_TRUE(w.Send(w.s1).empty());
     }},
    {"a link made during a dispatch waits for the next event",
     [](World& w) {
       w.sink().Link(w.s1, &Owner::A, nullptr);
       w.owner->once["A"] = [&w] {
         w.sink().Link(w.s1, &Owner::B, P1);
         w.sink().Link(w.s2, &Owner::C, nullptr);
         // Inside the dispatch both links are only queued: s1 still has one link and s2 does not
         // list the sink yet.
         EXPECT_EQ(w.sink().LinkCount(w.s1), 1u);
         EXPECT_FALSE(w.s2.HasTarget(&w.sink()));
       };
       EXPECT_EQ(w.Send(w.s1), (Log{"A"}));
       EXPECT_TRUE(w.s2.HasTarget(&w.sink()));
       // The queue is applied when the dispatch ends, and B, as the newer link, runs first.
       EXPECT_EQ(w.Send(w.s1), (Log{"B:p1", "A"}));
       EXPECT_EQ(w.Send(w.s2), (Log{"C"}));
     }},
    {"unlinking itself and another during a dispatch: later handlers still run",
     [](World& w) {
       w.sink().Link(w.s1, &Owner::A, nullptr);
       w.sink().Link(w.s1, &Owner::B, nullptr);
       w.sink().Link(w.s1, &Owner::C, nullptr);
       w.owner->once["C"] = [&w] {
         // Both unlinks wait for the end of the dispatch, so B and A still run this time.
         w.sink().UnlinkPair(w.s1, &Owner::C);
         w.sink().UnlinkPair(w.s1, &Owner::B);
       };
       EXPECT_EQ(w.Send(w.s1), (Log{"C", "B", "A"}));
       EXPECT_EQ(w.Send(w.s1), (Log{"A"}));
       EXPECT_TRUE(w.s1.HasTarget(&w.sink()));
     }},
    {"link then unlink of a new source in one dispatch leaves nothing",
     [](World& w) {
       w.sink().Link(w.s1, &Owner::A, nullptr);
       w.owner->once["A"] = [&w] {
         // Applied in order at the end, the link and the unlink cancel out and leave no empty
         // entry for s2.
         w.sink().Link(w.s2, &Owner::B, nullptr);
         w.sink().UnlinkPair(w.s2, &Owner::B);
       };
       w.Send(w.s1);
       EXPECT_FALSE(w.s2.HasTarget(&w.sink()));
       EXPECT_EQ(w.sink().LinkCount(w.s2), 0u);
       EXPECT_EQ(w.sink().SourceCount(), 1u);
     }},
    {"queued changes run in the order asked: unlink then link keeps the link",
     [](World& w) {
       w.sink().Link(w.s1, &Owner::A, nullptr);
       w.sink().Link(w.s2, &Owner::B, nullptr);
       w.owner->once["A"] = [&w] {
         // Applied in the opposite order, the unlink would remove the new link and s2 would reach
         // no handler.
         w.sink().UnlinkPair(w.s2, &Owner::B);
         w.sink().Link(w.s2, &Owner::B, P2);
       };
       w.Send(w.s1);
       EXPECT_EQ(w.Send(w.s2), (Log{"B:p2"}));
     }},
    {"a source without links: no handler, false, unknown forget and unlink",
     [](World& w) {
       // With no links for the sender, HandleEvent calls nothing and returns false.
       nuiEvent e;
       e.Sender = &w.s2;
       EXPECT_FALSE(w.sink().HandleEvent(e));
       EXPECT_TRUE(w.log.empty());
       // Listed by hand, without links: a forget still tells the source, an unlink does not.
       w.s2.AddTarget(&w.sink());
       // UnlinkPair finds no link for s2, so it leaves the listing alone; ForgetSource removes it
       // anyway.
       w.sink().UnlinkPair(w.s2, &Owner::A);
       EXPECT_TRUE(w.s2.HasTarget(&w.sink()));
       w.sink().ForgetSource(w.s2);
       EXPECT_FALSE(w.s2.HasTarget(&w.sink()));
     }},
    {"unlinking a handler that is not linked to the source changes nothing",
     [](World& w) {
       w.sink().Link(w.s1, &Owner::A, nullptr);
       w.sink().UnlinkPair(w.s1, &Owner::B);
       EXPECT_TRUE(w.s1.HasTarget(&w.sink()));
       EXPECT_EQ(w.Send(w.s1), (Log{"A"}));
     }},
    {"UnlinkHandler removes it everywhere, releasing only emptied sources",
     [](World& w) {
       w.sink().Link(w.s1, &Owner::A, nullptr);
       w.sink().Link(w.s1, &Owner::A, P1);
       w.sink().Link(w.s2, &Owner::A, nullptr);
       w.sink().Link(w.s2, &Owner::B, nullptr);
       // s1 held only A links and is released; s2 still has B, so it stays listed.
       w.sink().UnlinkHandler(&Owner::A);
       EXPECT_FALSE(w.s1.HasTarget(&w.sink()));
       EXPECT_TRUE(w.s2.HasTarget(&w.sink()));
       EXPECT_EQ(w.sink().SourceCount(), 1u);
       EXPECT_EQ(w.Send(w.s2), (Log{"B"}));
     }},
    {"UnlinkAll outside a dispatch",
     [](World& w) {
       w.sink().Link(w.s1, &Owner::A, nullptr);
       w.sink().Link(w.s2, &Owner::B, nullptr);
       w.sink().UnlinkAll();
       EXPECT_EQ(w.sink().SourceCount(), 0u);
       EXPECT_FALSE(w.s1.HasTarget(&w.sink()));
       EXPECT_FALSE(w.s2.HasTarget(&w.sink()));
       EXPECT_FALSE(w.sink().Dispatching());
     }},
    {"UnlinkAll inside a dispatch waits for its end",
     [](World& w) {
       w.sink().Link(w.s1, &Owner::A, nullptr);
       w.sink().Link(w.s1, &Owner::B, nullptr);
       w.sink().Link(w.s2, &Owner::C, nullptr);
       w.owner->once["B"] = [&w] {
         // Called inside B, so it is deferred: both sources are still held and A still runs in
         // this dispatch.
         w.sink().UnlinkAll();
         EXPECT_EQ(w.sink().SourceCount(), 2u);
         EXPECT_TRUE(w.sink().Dispatching());
       };
       EXPECT_EQ(w.Send(w.s1), (Log{"B", "A"}));
       EXPECT_EQ(w.sink().SourceCount(), 0u);
       EXPECT_EQ(w.sink().Queued(), 0u);
       EXPECT_FALSE(w.s1.HasTarget(&w.sink()));
       EXPECT_FALSE(w.s2.HasTarget(&w.sink()));
     }},
    {"nested dispatch: changes wait for the outermost one",
     [](World& w) {
       // As the tabs do: a handler of s1 makes s2 send, whose handler links and unlinks.
       w.sink().Link(w.s1, &Owner::A, nullptr);
       w.sink().Link(w.s2, &Owner::B, nullptr);
       w.owner->once["A"] = [&w] {
         // The dispatch of s2 runs inside that of s1. B's link and unlink are still queued when it
         // ends; only the outermost end applies them.
         w.s2.SendEvent();
         EXPECT_TRUE(w.sink().Dispatching());
         EXPECT_EQ(w.sink().LinkCount(w.s1), 1u);
         EXPECT_EQ(w.sink().Queued(), 2u);
       };
       w.owner->once["B"] = [&w] {
         w.sink().Link(w.s1, &Owner::C, nullptr);
         w.sink().UnlinkPair(w.s2, &Owner::B);
       };
       EXPECT_EQ(w.Send(w.s1), (Log{"A", "B"}));
       EXPECT_FALSE(w.sink().Dispatching());
       EXPECT_FALSE(w.s2.HasTarget(&w.sink()));
       // C was linked after A, so it runs first.
       EXPECT_EQ(w.Send(w.s1), (Log{"C", "A"}));
     }},
    {"a target leaving during the walk still gets the event; the next target too",
     [](World& w) {
       Log other;
       Owner second(&other, "2");
       w.sink().Link(w.s1, &Owner::A, nullptr);
       second.sink.Link(w.s1, &Owner::A, nullptr);
       // This sink leaves s1 when its own dispatch ends, while s1 is still walking its targets;
       // `second` must still get the event.
       w.owner->once["A"] = [&w] { w.sink().UnlinkAll(); };
       EXPECT_EQ(w.Send(w.s1), (Log{"A"}));
       EXPECT_EQ(other, (Log{"2A"}));
       EXPECT_FALSE(w.s1.HasTarget(&w.sink()));
       EXPECT_TRUE(w.s1.HasTarget(&second.sink));
       EXPECT_EQ(w.s1.TargetCount(), 1u);
     }},
    {"destroying the owner tells every source",
     [](World& w) {
       w.sink().Link(w.s1, &Owner::A, nullptr);
       w.sink().Link(w.s2, &Owner::B, nullptr);
       // The sink, destroyed along with its owner, takes itself off every source, so s1 has no
       // target and reports false.
       w.owner.reset();
       EXPECT_EQ(w.s1.TargetCount(), 0u);
       EXPECT_EQ(w.s2.TargetCount(), 0u);
       EXPECT_FALSE(w.s1.SendEvent());
     }},
    {"a source destroyed first is forgotten by the sink",
     [](World& w) {
       auto gone = std::make_unique<nuiEventSource>();
       w.sink().Link(*gone, &Owner::A, nullptr);
       w.sink().Link(w.s1, &Owner::B, nullptr);
       // Destroying the source makes the sink drop its entry, leaving only s1.
       gone.reset();
       EXPECT_EQ(w.sink().SourceCount(), 1u);
       EXPECT_EQ(w.Send(w.s1), (Log{"B"}));
     }},
};

TEST(EventConnections, Cases) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh World per case, so no links or scripted actions carry over from one case to the
    // next.
    World w;
    c.run(w);
  }
}

TEST(EventSource, ListsATargetOnceAndSetsTheSender) {
  Log log;
  Owner owner(&log);
  nuiEventSource source;
  source.AddTarget(&owner.sink);
  // A second AddTarget of the same sink does not list it twice.
  source.AddTarget(&owner.sink);
  EXPECT_EQ(source.TargetCount(), 1u);
  nuiEvent e;
  // SendEvent fills in e.Sender with the sending source.
  source.SendEvent(e);
  EXPECT_EQ(e.Sender, &source);
  source.RemoveTarget(&owner.sink);
  EXPECT_EQ(source.TargetCount(), 0u);
}

}  // namespace
