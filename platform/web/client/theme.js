// The login form's themes map onto Ionic's modes and our two palettes. The mode has to be known
// before Ionic starts, so the session's theme decides it at boot; a theme change is a restart.
// Each mode has a build of its own, holding only that mode's component styles: the page loads the
// one of the theme's mode (the palettes take the device's: ios on iPhones and iPads, md elsewhere)
// and Ionic runs in the mode of the build it is part of.
import { motionConfig } from './motion.js';

const BUILT_MODE = typeof EWAITER_MODE === 'string' ? EWAITER_MODE : undefined;
const THEMES = {
  ios: { mode: 'ios' },
  material: { mode: 'md' },
  neptune: { palette: 'neptune' },
  triton: { palette: 'triton' },
};

// Any text may come from the theme cookie: an unknown one gets the default look.
export function themeSettings(theme) {
  const key = String(theme ?? '').trim().toLowerCase();
  return THEMES[key] ?? THEMES.neptune;
}

// Ionic reads window.Ionic.config when it loads. HTML templates stay off: texts from the server
// are shown as text in alerts, loading masks and toasts.
export function configureIonic(theme) {
  const t = themeSettings(theme);
  const config = { innerHTMLTemplatesEnabled: false, hardwareBackButton: false, swipeBackEnabled: false,
    ...motionConfig() };
  const mode = BUILT_MODE ?? t.mode;
  if (mode) config.mode = mode;
  window.Ionic = { ...(window.Ionic ?? {}), config: { ...(window.Ionic?.config ?? {}), ...config } };
  return t;
}

export function applyTheme(theme, big) {
  const t = themeSettings(theme);
  const root = document.documentElement;
  root.classList.remove('ew-neptune', 'ew-triton');
  if (t.palette) root.classList.add(`ew-${t.palette}`);
  root.classList.toggle('ew-big', !!big);
}
