new Uint8Array(__RAW_bytes__).buffer
