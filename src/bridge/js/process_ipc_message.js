// The message-encoding function. It is inserted into the transport script's
// closure and uses the references that script took at document start
// (apply, stringify, isArray, isView, ...), so page script cannot hook it.
// Returns the content type and the data to send.
(function () {
  const toIpcKey = '__SHELL_TO_IPC_KEY__';

  // Brand checks through the engine's own accessors: unlike instanceof they
  // run no code that page script could have installed.
  function isMap(value) {
    try {
      apply(mapSize, value, []);
      return true;
    } catch (_) {
      return false;
    }
  }

  function isArrayBuffer(value) {
    try {
      apply(arrayBufferByteLength, value, []);
      return true;
    } catch (_) {
      return false;
    }
  }

  function isUint8Array(value) {
    return apply(typedArrayTag, value, []) === 'Uint8Array';
  }

  // Only an array of integers 0 to 255 is bytes; any other array goes as
  // JSON, rather than being wrapped into bytes (256 to 0, 'a' to 0).
  function isByteArray(array) {
    const length = array.length;
    for (let i = 0; i < length; i++) {
      const element = array[i];
      if (typeof element !== 'number' || !isInteger(element) || element < 0 || element > 255) {
        return false;
      }
    }
    return true;
  }

  function replacer(_key, value) {
    if (value === null || typeof value !== 'object') {
      return value;
    }
    if (isMap(value)) {
      return fromEntries(value);
    }
    if (isUint8Array(value)) {
      return arrayFrom(value);
    }
    if (isArrayBuffer(value)) {
      return arrayFrom(new Uint8ArrayConstructor(value));
    }
    if (toIpcKey in value) {
      return value[toIpcKey]();
    }
    return value;
  }

  return function processIpcMessage(value) {
    if (isArrayBuffer(value) || isView(value)) {
      return { contentType: 'application/octet-stream', data: value };
    }
    if (isArray(value) && isByteArray(value)) {
      // Its numbers are the bytes: fetch would otherwise send the array's
      // text ("1,2,3") as the body.
      return { contentType: 'application/octet-stream', data: new Uint8ArrayConstructor(value) };
    }
    return { contentType: 'application/json', data: stringify(value, replacer) };
  };
})()
