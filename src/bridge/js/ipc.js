// The bridge member every command message passes through on its way out.
;(function () {
  const bridge = window.__SHELL_INTERNALS__;
  const pattern = bridge.__SHELL_PATTERN__.pattern;
  const isolationOrigin = __TEMPLATE_isolation_origin__;

  function ipc(message) {
    if (pattern === 'brownfield') {
      bridge.postMessage(message);
      return;
    }
    // Only the direct pattern is built into this shell.
    console.error(
      'Unsupported bridge pattern ' + pattern + ' (isolation origin "' + isolationOrigin + '"); ' +
        'command ' + message.cmd + ' was not sent'
    );
  }

  Object.defineProperty(bridge, 'ipc', { value: Object.freeze(ipc) });
})();
