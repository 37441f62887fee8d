// The shell flag and the bridge object every other script hangs its members on.
;(function () {
  'use strict';
  Object.defineProperty(window, 'isShell', { value: true });
  if (!('__SHELL_INTERNALS__' in window)) {
    const bridge = {};
    // Page libraries register their own helpers here, so it stays writable.
    Object.defineProperty(bridge, 'plugins', { value: {}, writable: true });
    Object.defineProperty(window, '__SHELL_INTERNALS__', { value: bridge });
  }
})();
