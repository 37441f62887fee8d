// Window drag regions: a press on an element marked with
// data-shell-drag-region moves the window, a double click maximises it.
;(function () {
  const osName = __TEMPLATE_os_name__;
  const attribute = 'data-shell-drag-region';
  const clickableTags = ['a', 'button', 'input', 'select', 'textarea', 'label', 'summary'];
  const clickableRoles = ['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option'];

  function isClickable(element) {
    if (clickableTags.indexOf(element.localName) >= 0) {
      return true;
    }
    const editable = element.getAttribute('contenteditable');
    if (editable !== null && editable !== 'false') {
      return true;
    }
    const tabIndex = element.getAttribute('tabindex');
    if (tabIndex !== null && tabIndex !== '-1') {
      return true;
    }
    const role = element.getAttribute('role');
    return role !== null && clickableRoles.indexOf(role) >= 0;
  }

  function isDragRegion(event) {
    const path = event.composedPath();
    for (let i = 0; i < path.length; i++) {
      const element = path[i];
      if (!(element instanceof HTMLElement)) {
        continue;
      }
      const value = element.getAttribute(attribute);
      if (value === null) {
        if (isClickable(element)) {
          return false;
        }
        continue;
      }
      if (value === 'false') {
        return false;
      }
      if (value === 'deep') {
        return true;
      }
      // A plain mark covers the element itself, not its children.
      if (value === '' || value === 'true') {
        return i === 0;
      }
    }
    return false;
  }

  function windowCommand(command) {
    window.__SHELL_INTERNALS__.invoke('plugin:window|' + command);
  }

  // macOS maximises on the release of a double click, and only if the
  // pointer has not moved since the second press.
  const maximiseOnRelease = osName === 'macos';
  let secondPress = null;

  document.addEventListener('mousedown', function (event) {
    secondPress = null;
    if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2) || !isDragRegion(event)) {
      return;
    }
    if (maximiseOnRelease && event.detail === 2) {
      secondPress = { x: event.clientX, y: event.clientY };
      return;
    }
    // No text cursor or selection, and no page handler after ours.
    event.preventDefault();
    event.stopImmediatePropagation();
    windowCommand(event.detail === 2 ? 'internal_toggle_maximize' : 'start_dragging');
  });

  if (maximiseOnRelease) {
    document.addEventListener('mouseup', function (event) {
      const press = secondPress;
      secondPress = null;
      if (event.button !== 0 || event.detail !== 2 || press === null) {
        return;
      }
      if (event.clientX !== press.x || event.clientY !== press.y || !isDragRegion(event)) {
        return;
      }
      windowCommand('internal_toggle_maximize');
    });
  }
})();
