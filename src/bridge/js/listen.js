// Records one page listener in the document's listener store, creating the
// store and the event's table on first use. Both have no prototype, so no
// inherited name can pass for an event or a listener; entries stay
// configurable so the same id can be recorded again.
;(function () {
  const storeName = __TEMPLATE_listeners_object_name__;
  const eventName = __TEMPLATE_event_name__;
  if (!Object.prototype.hasOwnProperty.call(window, storeName)) {
    Object.defineProperty(window, storeName, { value: Object.create(null) });
  }
  const store = window[storeName];
  if (!Object.prototype.hasOwnProperty.call(store, eventName)) {
    Object.defineProperty(store, eventName, { value: Object.create(null) });
  }
  Object.defineProperty(store[eventName], __TEMPLATE_event_id__, {
    value: { target: __TEMPLATE_target__, handlerId: __TEMPLATE_handler_id__ },
    configurable: true,
  });
})();
