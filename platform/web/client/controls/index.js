// Every control kind the server may create, by the kind name of its create op. Adding a kind is
// one renderer module and one line here.
import form from './form.js';
import button from './button.js';
import label from './label.js';
import edit from './edit.js';
import unknown from './unknown.js';

export const renderers = { form, button, label, edit, unknown };
