function unregisterListener(event, eventId) {
  const store = window[__TEMPLATE_listeners_object_name__];
  const listeners = store ? store[event] : undefined;
  const listener = listeners ? listeners[eventId] : undefined;
  // The table entry stays; the application drops it when told to unlisten.
  if (listener) {
    window.__SHELL_INTERNALS__.unregisterCallback(listener.handlerId);
  }
}
