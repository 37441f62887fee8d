window.__SHELL_INTERNALS__.runCallback(__RAW_callback_id__, { end: true, index: __RAW_index__ });
