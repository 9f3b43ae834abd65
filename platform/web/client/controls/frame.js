// A frame embedded in a form: to the browser it is a panel.
import panel from './panel.js';

export default { ...panel };
