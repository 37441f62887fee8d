window.x = "a\\b";
