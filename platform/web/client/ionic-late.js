// The components no first screen needs; see ionic.js.
import { defineCustomElement as textarea } from '@ionic/core/components/ion-textarea.js';
import { defineCustomElement as datetime } from '@ionic/core/components/ion-datetime.js';

export function define() {
  textarea();
  datetime();
}
