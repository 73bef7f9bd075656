// Every text the application's own pages show, the language they are shown in, and the one way
// those pages reach the app.

const example = 'homeassistant.local:8123';

export const STRINGS = deepFreeze({
  en: {
    setupTitle: 'Connect to Home Assistant',
    setupLead: 'Kestrane opens from the menu bar or the tray, with a click or ⌥⌘H / Ctrl+Alt+H.',
    serverLabel: 'Server',
    serverHint: 'The same address you open in the browser, like ' + example + '.',
    connect: 'Connect',
    connecting: 'Connecting…',
    invalid: 'That doesn\'t look like an address. Try ' + example + '.',
    unreachable: 'Couldn\'t reach Home Assistant at that address. Check it and the network.',
    windowTitle: 'Window',
    sizeTitle: 'Size',
    sizeCompact: 'Compact',
    sizeWide: 'Wide',
    opacityTitle: 'Transparency',
    opacityHint: 'Kestrane shows next to this window while you adjust it.',
    opacityMore: 'Translucent',
    opacityLess: 'Solid',
    generalTitle: 'General',
    autostart: 'Open at login',
    autostartHint: 'Kestrane waits in the menu bar or the tray.',
    shortcut: 'Shortcut to open and close',
    serverTitle: 'Home Assistant',
    change: 'Change',
    updatesTitle: 'Updates',
    updateIdle: 'Kestrane updates itself and asks before restarting.',
    updateCheck: 'Check for updates',
    updateChecking: 'Checking…',
    updateCurrent: 'You have the latest version.',
    updateFailed: 'Couldn\'t check for updates. Check the internet connection.',
    updateReady: 'Ready to install: version',
    updateRestart: 'Restart and update',
  },
  pt: {
    setupTitle: 'Conecte ao Home Assistant',
    setupLead:
        'O Kestrane abre pela barra de menus ou pela bandeja, com um clique ou ⌥⌘H / Ctrl+Alt+H.',
    serverLabel: 'Servidor',
    serverHint: 'O mesmo endereço que você abre no navegador, como ' + example + '.',
    connect: 'Conectar',
    connecting: 'Conectando…',
    invalid: 'Isso não parece um endereço. Tente ' + example + '.',
    unreachable:
        'Não foi possível chegar ao Home Assistant nesse endereço. Confira o endereço e a rede.',
    windowTitle: 'Janela',
    sizeTitle: 'Tamanho',
    sizeCompact: 'Compacta',
    sizeWide: 'Ampla',
    opacityTitle: 'Transparência',
    opacityHint: 'O Kestrane aparece ao lado desta janela enquanto você ajusta.',
    opacityMore: 'Translúcida',
    opacityLess: 'Sólida',
    generalTitle: 'Geral',
    autostart: 'Abrir ao iniciar o sistema',
    autostartHint: 'O Kestrane fica esperando na barra de menus ou na bandeja.',
    shortcut: 'Atalho para abrir e fechar',
    serverTitle: 'Home Assistant',
    change: 'Alterar',
    updatesTitle: 'Atualizações',
    updateIdle: 'O Kestrane se atualiza sozinho e pergunta antes de reiniciar.',
    updateCheck: 'Procurar atualizações',
    updateChecking: 'Procurando…',
    updateCurrent: 'Você está com a versão mais recente.',
    updateFailed: 'Não foi possível procurar atualizações. Confira a internet.',
    updateReady: 'Pronta para instalar: versão',
    updateRestart: 'Reiniciar e atualizar',
  },
  es: {
    setupTitle: 'Conecta con Home Assistant',
    setupLead:
        'Kestrane se abre desde la barra de menús o la bandeja, con un clic o ⌥⌘H / Ctrl+Alt+H.',
    serverLabel: 'Servidor',
    serverHint: 'La misma dirección que abres en el navegador, como ' + example + '.',
    connect: 'Conectar',
    connecting: 'Conectando…',
    invalid: 'Eso no parece una dirección. Prueba ' + example + '.',
    unreachable:
        'No se pudo llegar a Home Assistant en esa dirección. Revisa la dirección y la red.',
    windowTitle: 'Ventana',
    sizeTitle: 'Tamaño',
    sizeCompact: 'Compacta',
    sizeWide: 'Amplia',
    opacityTitle: 'Transparencia',
    opacityHint: 'Kestrane aparece junto a esta ventana mientras la ajustas.',
    opacityMore: 'Translúcida',
    opacityLess: 'Sólida',
    generalTitle: 'General',
    autostart: 'Abrir al iniciar sesión',
    autostartHint: 'Kestrane espera en la barra de menús o la bandeja.',
    shortcut: 'Atajo para abrir y cerrar',
    serverTitle: 'Home Assistant',
    change: 'Cambiar',
    updatesTitle: 'Actualizaciones',
    updateIdle: 'Kestrane se actualiza solo y pregunta antes de reiniciar.',
    updateCheck: 'Buscar actualizaciones',
    updateChecking: 'Buscando…',
    updateCurrent: 'Tienes la versión más reciente.',
    updateFailed: 'No se pudo buscar actualizaciones. Revisa la conexión a internet.',
    updateReady: 'Lista para instalar: versión',
    updateRestart: 'Reiniciar y actualizar',
  },
});

// pt-BR and pt-PT both read Portuguese; a region never picks a table of its own.
export const language =
    ((globalThis.navigator && navigator.language) || 'en').slice(0, 2).toLowerCase();

// Own entries only, so a key such as "constructor" never finds something inherited.
function entry(table, key) { return Object.hasOwn(table, key) ? table[key] : undefined; }

const pageTable = Object.hasOwn(STRINGS, language) ? STRINGS[language] : STRINGS.en;

export function t(key) { return entry(pageTable, key) ?? entry(STRINGS.en, key) ?? key; }

export function translatePage() {
  // Set even without a table of that language, so the page still says what the system asked for.
  document.documentElement.setAttribute('lang', language);
  for (const element of document.querySelectorAll('[data-t]')) {
    element.textContent = t(element.getAttribute('data-t'));
  }
}

// Errors, retries and time-outs are the caller's to handle; the bridge settles every call itself.
export function invoke(command, args) { return window.__KESTRANE__.invoke(command, args); }

function deepFreeze(table) {
  for (const value of Object.values(table)) {
    if (typeof value === 'object' && value !== null) {
      deepFreeze(value);
    }
  }
  return Object.freeze(table);
}
