// Hands one event to the page listeners named by id. A listener that throws
// is reported in the page console; it is the page's failure, not the
// emitter's.
;(function () {
  const dispatch = window[__TEMPLATE_listeners_function_name__];
  if (typeof dispatch !== 'function') {
    return;
  }
  try {
    dispatch({ event: '__RAW_event_name__', payload: __RAW_payload__ }, __RAW_ids__);
  } catch (error) {
    console.error(error);
  }
})();
