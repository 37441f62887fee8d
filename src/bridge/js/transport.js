// The bridge's transport: sends one command message to the application, as a
// POST on the "ipc" scheme or, once that has failed in this document, as a
// text message on the "ipc" channel.
//
// This runs at document start, before any page script. Everything the invoke
// key passes through is taken now (functions, prototypes' accessors) and the
// objects that carry it have no prototype, so page script that later replaces
// globals, prototype methods or accessors never gets to see the key.
;(function () {
  'use strict';

  const apply = Reflect.apply;
  const assign = Object.assign;
  const createObject = Object.create;
  const defineProperty = Object.defineProperty;
  const fromEntries = Object.fromEntries;
  const getOwnPropertyDescriptor = Object.getOwnPropertyDescriptor;
  const getPrototypeOf = Object.getPrototypeOf;
  const objectKeys = Object.keys;
  const arrayFrom = Array.from;
  const isArray = Array.isArray;
  const isInteger = Number.isInteger;
  const isView = ArrayBuffer.isView;
  const Uint8ArrayConstructor = Uint8Array;
  const stringify = JSON.stringify;
  const encodeComponent = encodeURIComponent;
  const toLowerCase = String.prototype.toLowerCase;
  const indexOf = String.prototype.indexOf;
  const slice = String.prototype.slice;
  const mapSize = getOwnPropertyDescriptor(Map.prototype, 'size').get;
  const arrayBufferByteLength = getOwnPropertyDescriptor(ArrayBuffer.prototype, 'byteLength').get;
  const typedArrayTag = getOwnPropertyDescriptor(getPrototypeOf(Uint8Array.prototype), Symbol.toStringTag).get;
  const promiseThen = Promise.prototype.then;
  const nativeFetch = window.fetch;
  const responseHeaders = getOwnPropertyDescriptor(Response.prototype, 'headers').get;
  const responseJson = Response.prototype.json;
  const responseText = Response.prototype.text;
  const responseArrayBuffer = Response.prototype.arrayBuffer;
  const headersGet = Headers.prototype.get;
  const pageConsole = console;
  const consoleWarn = console.warn;
  const consoleError = console.error;
  const channel = window.ipc;
  const channelPost = channel ? channel.postMessage : undefined;
  const bridge = window.__SHELL_INTERNALS__;

  const invokeKey = __TEMPLATE_invoke_key__;
  const osName = __TEMPLATE_os_name__;
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__;

  const processIpcMessage = __RAW_process_ipc_message_fn__;

  // Engines of these systems cannot answer custom-scheme POSTs; only the
  // channel fetch, which must keep its header, is tried there anyway.
  const customSchemeUsable = osName !== 'linux' && osName !== 'android';
  // Set once the scheme has failed in this document: later commands go by channel.
  let customSchemeFailed = false;

  // Ours always win over headers of the same name given by the page.
  const reservedHeaders = ['content-type', 'shell-callback', 'shell-error', 'shell-invoke-key'];

  function isReservedHeader(name) {
    const lower = apply(toLowerCase, '' + name, []);
    for (let i = 0; i < reservedHeaders.length; i++) {
      if (reservedHeaders[i] === lower) {
        return true;
      }
    }
    return false;
  }

  function then(promise, onFulfilled, onRejected) {
    return apply(promiseThen, promise, [onFulfilled, onRejected]);
  }

  function runCallback(id, value) {
    bridge.runCallback(id, value);
  }

  // Reads the answer as its content type (the part before any comma) says.
  function readAnswer(response) {
    const contentType = apply(headersGet, apply(responseHeaders, response, []), ['Content-Type']);
    let type = '';
    if (contentType !== null) {
      const comma = apply(indexOf, contentType, [',']);
      type = comma < 0 ? contentType : apply(slice, contentType, [0, comma]);
    }
    if (type === 'application/json') {
      return apply(responseJson, response, []);
    }
    if (type === 'text/plain') {
      return apply(responseText, response, []);
    }
    return apply(responseArrayBuffer, response, []);
  }

  function sendByChannel(message) {
    if (typeof channelPost !== 'function') {
      apply(consoleError, pageConsole, [
        'The shell message channel is missing; command ' + message.cmd + ' was not sent',
      ]);
      return;
    }
    const options = assign(createObject(null), message.options);
    options.customProtocolIpcBlocked = customSchemeFailed;
    const envelope = createObject(null);
    envelope.cmd = message.cmd;
    envelope.callback = message.callback;
    envelope.error = message.error;
    envelope.payload = message.payload;
    envelope.options = options;
    envelope.__SHELL_INVOKE_KEY__ = invokeKey;
    apply(channelPost, channel, [processIpcMessage(envelope).data]);
  }

  function sendByScheme(message) {
    const callback = message.callback;
    const error = message.error;
    const options = message.options;
    const encoded = processIpcMessage(message.payload);

    const headers = createObject(null);
    const extra = options ? options.headers : undefined;
    if (extra) {
      const names = objectKeys(extra);
      for (let i = 0; i < names.length; i++) {
        if (!isReservedHeader(names[i])) {
          headers[names[i]] = extra[names[i]];
        }
      }
    }
    headers['Content-Type'] = encoded.contentType;
    headers['Shell-Callback'] = '' + callback;
    headers['Shell-Error'] = '' + error;
    headers['Shell-Invoke-Key'] = invokeKey;

    const init = createObject(null);
    init.method = 'POST';
    init.body = encoded.data;
    init.headers = headers;

    let failedOver = false;
    function failOver(reason) {
      if (failedOver) {
        return;
      }
      failedOver = true;
      if (!customSchemeFailed) {
        customSchemeFailed = true;
        apply(consoleWarn, pageConsole, [
          'The shell could not use its custom protocol for commands (' + reason + '); ' +
            'this page now sends them through its message channel.',
        ]);
      }
      sendByChannel(message);
    }

    // Same URL as convertFileSrc(cmd, 'ipc'), built from references taken now.
    const url = '__RAW_ipc_scheme__://localhost/' + encodeComponent(message.cmd);
    then(
      apply(nativeFetch, window, [url, init]),
      function (response) {
        let ok;
        let answer;
        try {
          ok = apply(headersGet, apply(responseHeaders, response, []), ['Shell-Response']) === 'ok';
          answer = readAnswer(response);
        } catch (reason) {
          failOver(reason);
          return;
        }
        // Two-argument form: a throwing page callback must not trigger a resend.
        then(
          answer,
          function (value) {
            runCallback(ok ? callback : error, value);
          },
          failOver
        );
      },
      failOver
    );
  }

  defineProperty(bridge, 'postMessage', {
    value: function postMessage(message) {
      if ((customSchemeUsable || message.cmd === fetchChannelDataCommand) && !customSchemeFailed) {
        sendByScheme(message);
      } else {
        sendByChannel(message);
      }
    },
  });
})();
