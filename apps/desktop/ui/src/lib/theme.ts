// The palette as the terminal widget and the column editor see it; the same
// colours as the style sheet's variables.

export const TERMINAL_THEME = {
  background: '#0B0D10',
  foreground: '#C9CED6',
  cursor: '#7DD3A8',
  cursorAccent: '#0B0D10',
  selectionBackground: '#2E4A3C',
  black: '#1A1D23',
  red: '#F28B82',
  green: '#7DD3A8',
  yellow: '#F2B661',
  blue: '#79A8F2',
  magenta: '#C3A6F5',
  cyan: '#7ACFD6',
  white: '#C9CED6',
  brightBlack: '#5B6472',
  brightRed: '#F6A59E',
  brightGreen: '#A6E6C4',
  brightYellow: '#F7CB8A',
  brightBlue: '#9EC0F5',
  brightMagenta: '#D6C2F8',
  brightCyan: '#A3E0E5',
  brightWhite: '#E6E8EB',
} as const;

// The terminal's scrolling area, painted whatever the widget's default.
export const TERMINAL_BACKGROUND = '#0b0d10';

export const COLUMN_COLORS = ['#9aa3b2', '#9ec0f5', '#f2b661', '#7dd3a8', '#6b7380', '#d6c2f8', '#f28b82', '#a3e0e5'] as const;

// The swatch of a column added after `before` others: five steps on, counting
// from the first swatch and wrapping around.
export function newColumnColor(before: number): string {
  return COLUMN_COLORS[(before + 5) % COLUMN_COLORS.length];
}
