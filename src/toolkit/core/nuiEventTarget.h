#pragma once
// The receiving side of events: a sink inside an owner object holds the owner's links, each joining
// one event source to one member function of the owner (the handler) with a parameter of the owner's
// choosing, which the handler finds in nuiEvent::HandlerParam.
//
//   class View { nuiEventSink<View> mEventSink{this};
//                bool OnClick(const nuiEvent& e);   // e.HandlerParam = the parameter linked
//                ... mEventSink.Link(pButton->Activated, &View::OnClick, pButton); };
//
// Handlers of one source run newest link first until one returns true. Links and unlinks asked for
// while a dispatch runs are queued and carried out, in the order asked, when the outermost dispatch
// ends (still inside the source's SendEvent). A target must not be destroyed during one of its own
// dispatches, nor a linked source while the target dispatches.
#include <list>
#include <map>
#include <vector>

#include "nuiEventSource.h"

template <class T>
class nuiEventTarget : public nuiEventTargetBase {
 public:
  // Handlers are member functions of T; two are equal when they name the same member function.
  typedef bool (T::*Handler)(const nuiEvent& rEvent);

  struct LinkRecord {
    Handler mHandler;
    void* mpParam;
  };

  // One queued change. mIsLink 1: a Link; 0: an unlink, whose kind follows from the fields set.
  struct PendingChange {
    int mIsLink;
    nuiEventSource* mpSource;
    Handler mHandler;
    void* mpParam;
  };

  explicit nuiEventTarget(T* pOwner) : mpOwner(pOwner) {}

  virtual ~nuiEventTarget() {
    UnlinkAll();
    for (auto& entry : mLinksBySource)
      for (LinkRecord* link : entry.second) delete link;
    mLinksBySource.clear();
    for (PendingChange* change : mPendingChanges) delete change;
    mPendingChanges.clear();
  }

  nuiEventTarget(const nuiEventTarget&) = delete;
  nuiEventTarget& operator=(const nuiEventTarget&) = delete;

  bool HandleEvent(nuiEvent& rEvent) override {
    const bool wasDispatching = mDispatching;
    mDispatching = true;
    bool handled = false;
    auto entry = mLinksBySource.find(rEvent.Sender);
    if (entry != mLinksBySource.end()) {
      // Every change asked for by a handler is queued, so this list stays as it is during the walk.
      for (LinkRecord* link : entry->second) {
        rEvent.HandlerParam = link->mpParam;
        handled = (mpOwner->*(link->mHandler))(rEvent);
        if (handled) break;
      }
    }
    mDispatching = wasDispatching;
    RunDeferred();
    return handled;
  }

  void ForgetSource(nuiEventSource& rSource) override {
    if (mDispatching) {
      Queue(0, &rSource, nullptr, nullptr);
      return;
    }
    auto entry = mLinksBySource.find(&rSource);
    if (entry != mLinksBySource.end()) {
      for (LinkRecord* link : entry->second) delete link;
      mLinksBySource.erase(entry);
    }
    rSource.RemoveTarget(this);
  }

  virtual void UnlinkAll() {
    const bool wasDispatching = mDispatching;
    mDispatching = true;
    // Queues one forget per source; they run after this walk, or after the outermost dispatch.
    for (auto& entry : mLinksBySource) ForgetSource(*entry.first);
    mDispatching = wasDispatching;
    RunDeferred();
  }

  virtual void Link(nuiEventSource& rSource, Handler handler, void* pParam) {
    if (mDispatching) {
      Queue(1, &rSource, handler, pParam);
      return;
    }
    LinkRecord* link = new LinkRecord{handler, pParam};
    rSource.AddTarget(this);
    std::list<LinkRecord*>& links = mLinksBySource[&rSource];
    links.push_front(link);
  }

  virtual void UnlinkPair(nuiEventSource& rSource, Handler handler) {
    if (mDispatching) {
      Queue(0, &rSource, handler, nullptr);
      return;
    }
    auto entry = mLinksBySource.find(&rSource);
    if (entry == mLinksBySource.end()) return;
    std::list<LinkRecord*>& links = entry->second;
    for (auto it = links.begin(); it != links.end(); ++it) {
      if ((*it)->mHandler == handler) {
        delete *it;
        links.erase(it);
        if (links.empty()) {
          mLinksBySource.erase(entry);
          rSource.RemoveTarget(this);
        }
        return;
      }
    }
  }

  virtual void UnlinkHandler(Handler handler) {
    if (mDispatching) {
      Queue(0, nullptr, handler, nullptr);
      return;
    }
    std::vector<nuiEventSource*> emptied;
    for (auto& entry : mLinksBySource) {
      std::list<LinkRecord*>& links = entry.second;
      for (auto it = links.begin(); it != links.end();) {
        if ((*it)->mHandler == handler) {
          delete *it;
          it = links.erase(it);
        } else {
          ++it;
        }
      }
      if (links.empty()) emptied.push_back(entry.first);
    }
    for (nuiEventSource* source : emptied) {
      source->RemoveTarget(this);
      mLinksBySource.erase(source);
    }
  }

  virtual void RunDeferred() {
    if (mDispatching) return;
    // Changes carried out here act at once; none of them can queue again.
    while (!mPendingChanges.empty()) {
      PendingChange* change = mPendingChanges.front();
      mPendingChanges.pop_front();
      if (change->mIsLink != 0) {
        Link(*change->mpSource, change->mHandler, change->mpParam);
      } else if (change->mpSource) {
        if (change->mHandler)
          UnlinkPair(*change->mpSource, change->mHandler);
        else
          ForgetSource(*change->mpSource);
      } else if (change->mHandler) {
        UnlinkHandler(change->mHandler);
      }
      delete change;
    }
  }

 protected:
  void Queue(int isLink, nuiEventSource* pSource, Handler handler, void* pParam) {
    mPendingChanges.push_back(new PendingChange{isLink, pSource, handler, pParam});
  }

  bool mDispatching = false;
  std::list<PendingChange*> mPendingChanges;
  std::map<nuiEventSource*, std::list<LinkRecord*>> mLinksBySource;
  T* mpOwner;
};

// The type owners hold: nuiEventSink<View> mEventSink{this};
template <class T>
class nuiEventSink : public nuiEventTarget<T> {
 public:
  explicit nuiEventSink(T* pOwner) : nuiEventTarget<T>(pOwner) {}
  ~nuiEventSink() override = default;
};
