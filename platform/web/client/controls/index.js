// Every control kind the server may create, by the kind name of its create op. Adding a kind is
// one renderer module and one line here. Data-aware controls come as the kind of their unbound
// twin: the browser never sees a dataset.
import form from './form.js';
import button from './button.js';
import label from './label.js';
import edit from './edit.js';
import panel from './panel.js';
import containerPanel from './containerpanel.js';
import fieldSet from './fieldset.js';
import scrollBox from './scrollbox.js';
import frame from './frame.js';
import tabPanel from './tabpanel.js';
import tabSheet from './tabsheet.js';
import carousel from './carousel.js';
import carouselPage from './carouselpage.js';
import image from './image.js';
import numberEdit from './numberedit.js';
import memo from './memo.js';
import select from './select.js';
import datePicker from './datepicker.js';
import lookup from './lookup.js';
import grid from './grid.js';
import nestedList from './nestedlist.js';
import menu from './menu.js';
import unknown from './unknown.js';

export const renderers = {
  form, button, label, edit, panel, containerPanel, fieldSet, scrollBox, frame, tabPanel, tabSheet,
  carousel, carouselPage, image, numberEdit, memo, select, datePicker, lookup, grid, nestedList, menu,
  unknown,
};
