// Fetches one channel message too large to travel inside a script, then
// hands it to the channel's function with its index.
;(function () {
  const bridge = window.__SHELL_INTERNALS__;
  const headers = { 'Shell-Channel-Id': __TEMPLATE_data_id__ };
  bridge.invoke(__TEMPLATE_fetch_command__, null, { headers: headers }).then(
    function (message) {
      bridge.runCallback(__RAW_callback_id__, { message: message, index: __RAW_index__ });
    },
    function (error) {
      console.error('Channel message ' + __RAW_index__ + ' could not be fetched: ' + error);
    }
  );
})();
