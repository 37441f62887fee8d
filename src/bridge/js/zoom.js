// Page zoom shortcuts: Command (elsewhere Control) with -, = or +, and 0;
// Control with the mouse wheel.
;(function () {
  const osName = __TEMPLATE_os_name__;
  const step = 0.2;
  const minimum = 0.2;
  const maximum = 10;
  let level = 1;

  function setLevel(value) {
    level = Math.min(Math.max(value, minimum), maximum);
    window.__SHELL_INTERNALS__.invoke('plugin:webview|set_webview_zoom', { value: level });
  }

  window.addEventListener('keydown', function (event) {
    if (!(osName === 'macos' ? event.metaKey : event.ctrlKey)) {
      return;
    }
    if (event.key === '-') {
      setLevel(level - step);
    } else if (event.key === '=' || event.key === '+') {
      setLevel(level + step);
    } else if (event.key === '0') {
      setLevel(1);
    }
  });

  window.addEventListener(
    'mousewheel',
    function (event) {
      if (!event.ctrlKey) {
        return;
      }
      event.preventDefault();
      setLevel(event.deltaY < 0 ? level + step : level - step);
    },
    { passive: false }
  );
})();
