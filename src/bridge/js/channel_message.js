window.__SHELL_INTERNALS__.runCallback(__RAW_callback_id__, { message: __RAW_message__, index: __RAW_index__ });
