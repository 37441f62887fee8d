// Records every input event this document sees, as a browser delivers it, and
// sends the records to the test site in small batches.
(function () {
  const TYPES = ["keydown", "keypress", "keyup", "beforeinput", "input", "compositionstart",
    "compositionupdate", "compositionend", "focusin", "mousedown", "mouseup", "click", "dblclick",
    "auxclick", "contextmenu", "wheel", "dragstart", "dragend", "dragenter", "dragleave", "dragover",
    "drop"];

  function describe(target) {
    if (!target || target === window || target === document) return "document";
    if (target.nodeType === Node.TEXT_NODE) target = target.parentNode;
    if (target.id) return target.id;
    return (target.tagName || "?").toLowerCase();
  }

  // Sent after dispatch, so defaultPrevented is final.
  function record(event) {
    const entry = { type: event.type, target: describe(event.target) };
    if (event instanceof KeyboardEvent) {
      Object.assign(entry, { key: event.key, code: event.code, repeat: event.repeat });
    }
    if (event instanceof MouseEvent) {
      Object.assign(entry, { button: event.button, buttons: event.buttons, detail: event.detail });
    }
    if (event instanceof InputEvent) {
      Object.assign(entry, { inputType: event.inputType, data: event.data });
    }
    if (event instanceof CompositionEvent) entry.data = event.data;
    if (event instanceof KeyboardEvent || event instanceof MouseEvent) {
      entry.modifiers = ["ctrl", "shift", "alt", "meta"].filter((m) => event[m + "Key"]).join("+");
    }
    if (event.dataTransfer) entry.types = Array.from(event.dataTransfer.types).sort();
    return () => Object.assign(entry, { defaultPrevented: event.defaultPrevented });
  }

  const pending = [];
  for (const type of TYPES) {
    window.addEventListener(type, (event) => pending.push(record(event)), true);
  }

  // Inside a frame the records go to the top page, which logs them as its own.
  if (window.top !== window) {
    setInterval(() => {
      if (pending.length) {
        const entries = pending.splice(0).map((finish) => finish());
        window.top.postMessage({ frameLog: entries, frame: location.origin }, "*");
      }
    }, 50);
    return;
  }

  const log = { row: null, entries: [] };
  window.addEventListener("message", (event) => {
    if (event.data && event.data.frameLog) {
      for (const entry of event.data.frameLog) {
        entry.target = "frame:" + entry.target;
        log.entries.push(entry);
      }
    }
  });
  window.inputLog = {
    take() { return log.entries.splice(0); },
    flush() { for (const finish of pending.splice(0)) log.entries.push(finish()); },
  };
})();
