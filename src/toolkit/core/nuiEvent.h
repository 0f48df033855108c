#pragma once
// An event of the interface, as a source (nuiEventSource.h) hands it to its targets
// (nuiEventTarget.h). Plain C++, no Qt.

class nuiEventSource;

class nuiEvent {
 public:
  nuiEvent() = default;
  virtual ~nuiEvent() = default;

  // Set by nuiEventSource::SendEvent to the source that sends the event.
  nuiEventSource* Sender = nullptr;
  // Written by the target before each handler call: the parameter given with that handler's link.
  void* HandlerParam = nullptr;
};
