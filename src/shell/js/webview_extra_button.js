// A press or release of the mouse's back or forward button, which the engine
// does not turn into a page event, as the page's own mouse event at the
// pointer. An uncancelled release then goes back or forward.
(function () {
  var x = __RAW_x__, y = __RAW_y__;
  var target = document.elementFromPoint(x, y) || document.documentElement;
  if (!target) return;
  var e = new MouseEvent(__TEMPLATE_type__, {
    bubbles: true, cancelable: true, composed: true, view: window, detail: __RAW_detail__,
    screenX: x + __RAW_window_x__, screenY: y + __RAW_window_y__, clientX: x, clientY: y,
    button: __RAW_button__, buttons: 0,
    ctrlKey: __RAW_ctrl_key__, shiftKey: __RAW_shift_key__, altKey: __RAW_alt_key__, metaKey: __RAW_meta_key__
  });
  // pageX/pageY and layerX/layerY follow from clientX/clientY in the engine.
  var go = target.dispatchEvent(e);
  var then = __TEMPLATE_then__;
  if (go && then === 'back') history.back();
  if (go && then === 'forward') history.forward();
})();
