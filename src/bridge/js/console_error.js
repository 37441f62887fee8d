console.error(__RAW_text__)
