JSON.parse('__RAW_escaped_json__')
