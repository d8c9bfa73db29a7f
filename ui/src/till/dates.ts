// The till's dates and times in their "es-ES" forms, 24-hour, in the local time zone.

const dayFormat = new Intl.DateTimeFormat('es-ES', {
  weekday: 'long',
  day: 'numeric',
  month: 'long',
  year: 'numeric',
});
const cardDateFormat = new Intl.DateTimeFormat('es-ES', {
  day: '2-digit',
  month: 'long',
  year: 'numeric',
});
const timeFormat = new Intl.DateTimeFormat('es-ES', {
  hour: '2-digit',
  minute: '2-digit',
  hour12: false,
});

// "lunes, 14 de diciembre de 2026"
export const dayText = (date: Date) => dayFormat.format(date);
// "03 de enero de 2026"
export const cardDate = (date: Date) => cardDateFormat.format(date);
// "09:05"
export const clockTime = (date: Date) => timeFormat.format(date);
