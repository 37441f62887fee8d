// Callbacks, invoke and file URLs.
;(function () {
  const osName = __TEMPLATE_os_name__;
  const protocolScheme = __TEMPLATE_protocol_scheme__;
  const bridge = window.__SHELL_INTERNALS__;

  function define(name, value) {
    Object.defineProperty(bridge, name, { value: value });
  }

  define('convertFileSrc', function convertFileSrc(filePath, protocol = 'asset') {
    const path = encodeURIComponent(filePath);
    return osName === 'windows' || osName === 'android'
      ? protocolScheme + '://' + protocol + '.localhost/' + path
      : protocol + '://localhost/' + path;
  });

  const callbacks = new Map();

  function newCallbackId() {
    return window.crypto.getRandomValues(new Uint32Array(1))[0];
  }

  define('transformCallback', function transformCallback(callback, once = false) {
    const id = newCallbackId();
    callbacks.set(id, function (data) {
      if (once) {
        callbacks.delete(id);
      }
      return callback && callback(data);
    });
    return id;
  });

  define('unregisterCallback', function unregisterCallback(id) {
    callbacks.delete(id);
  });

  define('runCallback', function runCallback(id, data) {
    const callback = callbacks.get(id);
    if (callback) {
      callback(data);
    } else {
      console.warn(
        'Callback ' + id + ' is not registered. The page may have been reloaded ' +
          'while the application was still working on an asynchronous request.'
      );
    }
  });

  define('callbacks', callbacks);

  // Commands issued before the ipc member exists wait here, in order.
  const pending = [];
  let waiting = false;

  function hasIpc() {
    return Object.prototype.hasOwnProperty.call(bridge, 'ipc');
  }

  define('invoke', function invoke(cmd, payload = {}, options) {
    return new Promise(function (resolve, reject) {
      const callback = bridge.transformCallback(function (result) {
        resolve(result);
        bridge.unregisterCallback(error);
      }, true);
      const error = bridge.transformCallback(function (failure) {
        reject(failure);
        bridge.unregisterCallback(callback);
      }, true);

      // A message that cannot be sent (a payload JSON cannot hold, a command
      // name that cannot be put in a URL) fails here, synchronously: no
      // answer will ever come, so neither callback may stay registered.
      function action() {
        try {
          bridge.ipc({
            cmd: cmd,
            callback: callback,
            error: error,
            payload: payload,
            options: options,
          });
        } catch (failure) {
          bridge.unregisterCallback(callback);
          bridge.unregisterCallback(error);
          reject(failure);
        }
      }

      if (hasIpc()) {
        action();
        return;
      }
      pending.push(action);
      if (waiting) {
        return;
      }
      waiting = true;
      const timer = setInterval(function () {
        if (!hasIpc()) {
          return;
        }
        clearInterval(timer);
        waiting = false;
        const actions = pending.splice(0, pending.length);
        for (let i = 0; i < actions.length; i++) {
          actions[i]();
        }
      }, 50);
    });
  });
})();
