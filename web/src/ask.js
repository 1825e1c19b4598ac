// A question with two answers in the page's own modal dialog (index.html, #ask). A native
// confirm() would hold the main thread, and the stream with it, until the user answers; and an
// answer by a click of the page's own button is a user action, which the serial port chooser
// that may follow needs.

const $ = (id) => document.getElementById(id);

// Resolves to true for `yes`, false for `no`, Escape or any other way the dialog closes. The
// safe answer, `no`, has the focus. A second question while one is open (a file dropped on the
// page meanwhile) is answered `no` at once.
export function ask(title, text, { yes, no }) {
  const dialog = $('ask');
  if (dialog.open) {
    return Promise.resolve(false);
  }
  $('ask-title').textContent = title;
  $('ask-text').textContent = text;
  $('ask-yes').textContent = yes;
  $('ask-no').textContent = no;
  dialog.returnValue = '';
  dialog.showModal();
  $('ask-no').focus();
  return new Promise((resolve) => {
    dialog.addEventListener('close', () => resolve(dialog.returnValue === 'yes'), { once: true });
  });
}
