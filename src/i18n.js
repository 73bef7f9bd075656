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
    back: 'Back',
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
    opacityNoCompositor: 'Without a compositor, transparency has no visible effect.',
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
    updateDisabled: 'This build checks no real update server.',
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
    back: 'Voltar',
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
    opacityNoCompositor: 'Sem um compositor, a transparência não tem efeito visível.',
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
    updateDisabled: 'Esta versão não consulta nenhum servidor de atualizações real.',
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
    back: 'Volver',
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
    opacityNoCompositor: 'Sin un compositor, la transparencia no tiene efecto visible.',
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
    updateDisabled: 'Esta versión no consulta ningún servidor de actualizaciones real.',
    updateReady: 'Lista para instalar: versión',
    updateRestart: 'Reiniciar y actualizar',
  },
  de: {
    setupTitle: 'Mit Home Assistant verbinden',
    setupLead:
        'Kestrane öffnet sich über die Menüleiste oder den Infobereich, mit einem Klick oder mit ⌥⌘H / Strg+Alt+H.',
    serverLabel: 'Server',
    serverHint: 'Dieselbe Adresse, die du im Browser öffnest, etwa ' + example + '.',
    connect: 'Verbinden',
    connecting: 'Wird verbunden…',
    back: 'Zurück',
    invalid: 'Das sieht nicht nach einer Adresse aus. Versuch es mit ' + example + '.',
    unreachable:
        'Home Assistant ist unter dieser Adresse nicht erreichbar. Prüfe die Adresse und das Netzwerk.',
    windowTitle: 'Fenster',
    sizeTitle: 'Größe',
    sizeCompact: 'Kompakt',
    sizeWide: 'Breit',
    opacityTitle: 'Transparenz',
    opacityHint: 'Kestrane erscheint neben diesem Fenster, solange du sie einstellst.',
    opacityMore: 'Durchscheinend',
    opacityLess: 'Deckend',
    opacityNoCompositor: 'Ohne Compositor hat die Transparenz keine sichtbare Wirkung.',
    generalTitle: 'Allgemein',
    autostart: 'Bei der Anmeldung öffnen',
    autostartHint: 'Kestrane wartet in der Menüleiste oder im Infobereich.',
    shortcut: 'Tastenkürzel zum Öffnen und Schließen',
    serverTitle: 'Home Assistant',
    change: 'Ändern',
    updatesTitle: 'Updates',
    updateIdle: 'Kestrane aktualisiert sich selbst und fragt vor dem Neustart.',
    updateCheck: 'Nach Updates suchen',
    updateChecking: 'Suche läuft…',
    updateCurrent: 'Du hast die neueste Version.',
    updateFailed: 'Die Suche nach Updates ist fehlgeschlagen. Prüfe die Internetverbindung.',
    updateDisabled: 'Dieser Build fragt keinen echten Update-Server ab.',
    updateReady: 'Bereit zur Installation: Version',
    updateRestart: 'Neu starten und aktualisieren',
  },
  fr: {
    setupTitle: 'Se connecter à Home Assistant',
    setupLead:
        'Kestrane s\'ouvre depuis la barre des menus ou la zone de notification, d\'un clic ou avec ⌥⌘H / Ctrl+Alt+H.',
    serverLabel: 'Serveur',
    serverHint: 'La même adresse que celle que vous ouvrez dans le navigateur, par exemple ' +
        example + '.',
    connect: 'Se connecter',
    connecting: 'Connexion…',
    back: 'Retour',
    invalid: 'Cela ne ressemble pas à une adresse. Essayez ' + example + '.',
    unreachable:
        'Impossible de joindre Home Assistant à cette adresse. Vérifiez-la, ainsi que le réseau.',
    windowTitle: 'Fenêtre',
    sizeTitle: 'Taille',
    sizeCompact: 'Compacte',
    sizeWide: 'Large',
    opacityTitle: 'Transparence',
    opacityHint: 'Kestrane s\'affiche à côté de cette fenêtre pendant que vous la réglez.',
    opacityMore: 'Translucide',
    opacityLess: 'Opaque',
    opacityNoCompositor: 'Sans compositeur, la transparence n\'a aucun effet visible.',
    generalTitle: 'Général',
    autostart: 'Lancer à l\'ouverture de session',
    autostartHint: 'Kestrane attend dans la barre des menus ou la zone de notification.',
    shortcut: 'Raccourci pour ouvrir et fermer',
    serverTitle: 'Home Assistant',
    change: 'Modifier',
    updatesTitle: 'Mises à jour',
    updateIdle: 'Kestrane se met à jour tout seul et demande avant de redémarrer.',
    updateCheck: 'Rechercher des mises à jour',
    updateChecking: 'Recherche…',
    updateCurrent: 'Vous avez la dernière version.',
    updateFailed: 'Impossible de rechercher des mises à jour. Vérifiez la connexion Internet.',
    updateDisabled: 'Cette version n\'interroge aucun vrai serveur de mises à jour.',
    updateReady: 'Prête à installer\u00a0: version',
    updateRestart: 'Redémarrer et mettre à jour',
  },
});

// The texts of the page the panel shows while the dashboard does not load, by the same rules.
export const CONNECTION_STRINGS = deepFreeze({
  en: {
    offlineTitle: 'Home Assistant is not reachable',
    offlineRefused: 'Nothing answers at this address. Home Assistant may be restarting or stopped.',
    offlineNoHost:
        'This address cannot be found from here. Check that you are on the same network as Home Assistant.',
    offlineTimedOut: 'Home Assistant took too long to answer. It may be busy or starting up.',
    offlineTls: 'The secure connection failed: the server\'s certificate is not trusted.',
    offlineNetwork: 'The connection to Home Assistant failed. Check the network.',
    offlineCode: 'Error code:',
    missingTitle: 'The Kestrane integration does not answer',
    missingLead:
        'Home Assistant answers at this address, but the Kestrane integration does not. Check that it is installed and enabled, then retry.',
    stillOffline: 'Tried again: still no answer.',
    retry: 'Retry',
    retrying: 'Retrying…',
    changeServer: 'Change server',
  },
  pt: {
    offlineTitle: 'O Home Assistant não está acessível',
    offlineRefused:
        'Nada responde nesse endereço. O Home Assistant pode estar reiniciando ou parado.',
    offlineNoHost:
        'Não foi possível encontrar esse endereço daqui. Confira se você está na mesma rede que o Home Assistant.',
    offlineTimedOut:
        'O Home Assistant demorou demais para responder. Ele pode estar ocupado ou iniciando.',
    offlineTls: 'A conexão segura falhou: o certificado do servidor não é confiável.',
    offlineNetwork: 'A conexão com o Home Assistant falhou. Confira a rede.',
    offlineCode: 'Código do erro:',
    missingTitle: 'A integração Kestrane não responde',
    missingLead:
        'O Home Assistant responde nesse endereço, mas a integração Kestrane não. Confira se ela está instalada e ativada e tente de novo.',
    stillOffline: 'Nova tentativa: ainda sem resposta.',
    retry: 'Tentar de novo',
    retrying: 'Tentando…',
    changeServer: 'Trocar de servidor',
  },
  es: {
    offlineTitle: 'No se puede acceder a Home Assistant',
    offlineRefused:
        'Nada responde en esa dirección. Puede que Home Assistant se esté reiniciando o esté detenido.',
    offlineNoHost:
        'No se encuentra esa dirección desde aquí. Revisa que estés en la misma red que Home Assistant.',
    offlineTimedOut:
        'Home Assistant tardó demasiado en responder. Puede que esté ocupado o arrancando.',
    offlineTls: 'La conexión segura falló: el certificado del servidor no es de confianza.',
    offlineNetwork: 'La conexión con Home Assistant falló. Revisa la red.',
    offlineCode: 'Código de error:',
    missingTitle: 'La integración Kestrane no responde',
    missingLead:
        'Home Assistant responde en esa dirección, pero la integración Kestrane no. Revisa que esté instalada y activada, y vuelve a intentarlo.',
    stillOffline: 'Nuevo intento: sigue sin respuesta.',
    retry: 'Reintentar',
    retrying: 'Reintentando…',
    changeServer: 'Cambiar de servidor',
  },
  de: {
    offlineTitle: 'Home Assistant ist nicht erreichbar',
    offlineRefused:
        'Unter dieser Adresse antwortet nichts. Home Assistant startet vielleicht gerade neu oder ist gestoppt.',
    offlineNoHost:
        'Diese Adresse ist von hier aus nicht zu finden. Prüfe, ob du im selben Netzwerk wie Home Assistant bist.',
    offlineTimedOut:
        'Home Assistant hat zu lange für eine Antwort gebraucht. Vielleicht ist es ausgelastet oder startet gerade.',
    offlineTls:
        'Die sichere Verbindung ist fehlgeschlagen: Dem Zertifikat des Servers wird nicht vertraut.',
    offlineNetwork: 'Die Verbindung zu Home Assistant ist fehlgeschlagen. Prüfe das Netzwerk.',
    offlineCode: 'Fehlercode:',
    missingTitle: 'Die Kestrane-Integration antwortet nicht',
    missingLead:
        'Home Assistant antwortet unter dieser Adresse, die Kestrane-Integration aber nicht. Prüfe, ob sie installiert und aktiviert ist, und versuch es dann erneut.',
    stillOffline: 'Erneut versucht: weiterhin keine Antwort.',
    retry: 'Erneut versuchen',
    retrying: 'Wird erneut versucht…',
    changeServer: 'Server wechseln',
  },
  fr: {
    offlineTitle: 'Home Assistant est injoignable',
    offlineRefused:
        'Rien ne répond à cette adresse. Home Assistant est peut-être en train de redémarrer, ou arrêté.',
    offlineNoHost:
        'Cette adresse est introuvable d\'ici. Vérifiez que vous êtes sur le même réseau que Home Assistant.',
    offlineTimedOut:
        'Home Assistant a mis trop de temps à répondre. Il est peut-être occupé ou en cours de démarrage.',
    offlineTls:
        'La connexion sécurisée a échoué\u00a0: le certificat du serveur n\'est pas reconnu comme fiable.',
    offlineNetwork: 'La connexion à Home Assistant a échoué. Vérifiez le réseau.',
    offlineCode: 'Code d\'erreur\u00a0:',
    missingTitle: 'L\'intégration Kestrane ne répond pas',
    missingLead:
        'Home Assistant répond à cette adresse, mais pas l\'intégration Kestrane. Vérifiez qu\'elle est installée et activée, puis réessayez.',
    stillOffline: 'Nouvel essai\u00a0: toujours aucune réponse.',
    retry: 'Réessayer',
    retrying: 'Nouvel essai…',
    changeServer: 'Changer de serveur',
  },
});

// pt-BR and pt-PT both read Portuguese, de-AT and fr-CA German and French; a region never picks
// a table of its own.
export const language =
    ((globalThis.navigator && navigator.language) || 'en').slice(0, 2).toLowerCase();

// Own entries only, so a key such as "constructor" never finds something inherited.
function entry(table, key) { return Object.hasOwn(table, key) ? table[key] : undefined; }

// The tables of one language, or the English ones when the language has none.
function tablesOf(code) {
  return [STRINGS, CONNECTION_STRINGS].map(
      (tables) => (Object.hasOwn(tables, code) ? tables[code] : tables.en));
}

const pageTables = tablesOf(language);
const englishTables = tablesOf('en');

function lookup(tables, key) {
  for (const table of tables) {
    const text = entry(table, key);
    if (text !== undefined) {
      return text;
    }
  }
  return undefined;
}

export function t(key) { return lookup(pageTables, key) ?? lookup(englishTables, key) ?? key; }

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
