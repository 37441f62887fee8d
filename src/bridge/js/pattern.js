// The bridge pattern record, deep-frozen so page script cannot switch patterns.
;(function () {
  function deepFreeze(object) {
    const names = Object.getOwnPropertyNames(object);
    for (let i = 0; i < names.length; i++) {
      const value = object[names[i]];
      if (value !== null && typeof value === 'object') {
        deepFreeze(value);
      }
    }
    return Object.freeze(object);
  }

  Object.defineProperty(window.__SHELL_INTERNALS__, '__SHELL_PATTERN__', {
    value: deepFreeze(__TEMPLATE_pattern__),
  });
})();
