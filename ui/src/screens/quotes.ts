// The loading screen's quotes and the draw of one of them.
export const LOADING_QUOTES = [
  'Volveré... con tu pedido',
  'Hasta la vista, hambre',
  'Ven conmigo si quieres comer',
  'Tu pedido será entregado. Es inevitable.',
  'Necesito tu orden, tu mesa y tu cuenta',
  'No hay problema... solo deliciosa comida',
  'El hambre no negocia. Nosotros tampoco.',
  'Programado para servir. Imposible de detener.',
  'Tu comanda ha sido... terminada',
  'Servir comida es mi misión. No puedo fallar.',
  'Cocina conectada. Comandas en camino.',
  'Sincronizando mesas... preparando el servicio.',
  'Ninguna comanda se queda atrás.',
  'Sistema de comandas activado. A cocinar.',
  'Preparando tu estación de batalla.',
  'Las comandas fluyen. El caos no.',
  'Conectando cocina y sala. Sin fricciones.',
  'Tu aliado en el servicio. Siempre listo.',
  'Optimizando el flujo de pedidos...',
  'De la mesa a la cocina en milisegundos.',
  'Control total de tu restaurante.',
  'Comandas organizadas. Clientes felices.',
  'El puente entre sala y cocina.',
  'Imprimiendo éxito, una comanda a la vez.',
] as const;

// `fraction` is a random number in [0, 1).
export function quoteIndex(fraction: number): number {
  return Math.min(LOADING_QUOTES.length - 1, Math.floor(fraction * LOADING_QUOTES.length));
}
