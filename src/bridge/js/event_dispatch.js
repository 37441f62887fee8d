// Delivers one application event to the page listeners named in `ids`.
;(function () {
  const functionName = __TEMPLATE_listeners_function_name__;
  const storeName = __TEMPLATE_listeners_object_name__;

  Object.defineProperty(window, functionName, {
    value: function (eventData, ids) {
      const store = window[storeName];
      const listeners = (store && store[eventData.event]) || Object.create(null);
      for (let i = 0; i < ids.length; i++) {
        const listener = listeners[ids[i]];
        if (listener) {
          eventData.id = ids[i];
          window.__SHELL_INTERNALS__.runCallback(listener.handlerId, eventData);
        }
      }
    },
  });
})();
