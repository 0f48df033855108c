#pragma once
// An event source (a button's Activated, a tab's Released, a dialog's Answered) offers each event to
// the targets listed with it; the receiving side, nuiEventTarget<T> / nuiEventSink<T>, is in
// nuiEventTarget.h. Plain C++, no Qt.
#include <cstddef>
#include <vector>

#include "nuiEvent.h"

// What a source sees of a target.
class nuiEventTargetBase {
 public:
  virtual ~nuiEventTargetBase() = default;
  // True when the event has been handled; the source then offers it to no further target.
  virtual bool HandleEvent(nuiEvent& rEvent) = 0;
  // The source is going away (or asks to be dropped): forget every link to it.
  virtual void ForgetSource(nuiEventSource& rSource) = 0;
};

// An event source. Targets are offered events in the order they were first added.
class nuiEventSource {
 public:
  nuiEventSource() = default;
  // Calls ForgetSource(*this) on every listed target.
  virtual ~nuiEventSource();
  nuiEventSource(const nuiEventSource&) = delete;
  nuiEventSource& operator=(const nuiEventSource&) = delete;

  // A target already listed stays listed once.
  void AddTarget(nuiEventTargetBase* pTarget);
  // Asked for during a walk over the targets (sending, or telling them the source goes away), the
  // removal is carried out when the outermost walk ends, so the walk runs over an unchanged list.
  void RemoveTarget(nuiEventTargetBase* pTarget);
  // Sets rEvent.Sender, offers the event to each listed target until one returns true, and returns
  // that result (false when no target handled it).
  bool SendEvent(nuiEvent& rEvent);
  // Sends a plain nuiEvent.
  bool SendEvent();

  bool HasTarget(const nuiEventTargetBase* pTarget) const;
  std::size_t TargetCount() const { return mTargets.size(); }

 private:
  void EndWalk();

  std::vector<nuiEventTargetBase*> mTargets;
  std::vector<nuiEventTargetBase*> mPendingRemovals;
  int mWalkDepth = 0;
};
