#include "nuiEventSource.h"

#include <algorithm>

nuiEventSource::~nuiEventSource() {
  ++mWalkDepth;
  // The targets remove themselves from inside ForgetSource; that waits until the walk is over.
  const std::size_t count = mTargets.size();
  for (std::size_t i = 0; i < count; ++i) mTargets[i]->ForgetSource(*this);
  --mWalkDepth;
  mTargets.clear();
  mPendingRemovals.clear();
}

void nuiEventSource::AddTarget(nuiEventTargetBase* pTarget) {
  if (!pTarget) return;
  // An add after a removal asked for during the walk cancels that removal: the last request wins.
  auto pending = std::find(mPendingRemovals.begin(), mPendingRemovals.end(), pTarget);
  if (pending != mPendingRemovals.end()) mPendingRemovals.erase(pending);
  if (!HasTarget(pTarget)) mTargets.push_back(pTarget);
}

void nuiEventSource::RemoveTarget(nuiEventTargetBase* pTarget) {
  if (!HasTarget(pTarget)) return;
  if (mWalkDepth > 0) {
    if (std::find(mPendingRemovals.begin(), mPendingRemovals.end(), pTarget) == mPendingRemovals.end())
      mPendingRemovals.push_back(pTarget);
    return;
  }
  mTargets.erase(std::find(mTargets.begin(), mTargets.end(), pTarget));
}

bool nuiEventSource::SendEvent(nuiEvent& rEvent) {
  rEvent.Sender = this;
  ++mWalkDepth;
  bool handled = false;
  // Targets added during the walk wait for the next event; removed ones stay until the walk ends.
  const std::size_t count = mTargets.size();
  for (std::size_t i = 0; i < count && !handled; ++i) handled = mTargets[i]->HandleEvent(rEvent);
  EndWalk();
  return handled;
}

bool nuiEventSource::SendEvent() {
  nuiEvent event;
  return SendEvent(event);
}

bool nuiEventSource::HasTarget(const nuiEventTargetBase* pTarget) const {
  return std::find(mTargets.begin(), mTargets.end(), pTarget) != mTargets.end();
}

void nuiEventSource::EndWalk() {
  if (--mWalkDepth > 0) return;
  std::vector<nuiEventTargetBase*> removals;
  removals.swap(mPendingRemovals);
  for (nuiEventTargetBase* target : removals) {
    auto it = std::find(mTargets.begin(), mTargets.end(), target);
    if (it != mTargets.end()) mTargets.erase(it);
  }
}
