/** The eight interface languages, in the order the language menu offers them. */
export const languageCodes = ['zh-CN', 'zh-TW', 'en', 'ja', 'ko', 'es', 'fr', 'de'] as const;

export type LanguageCode = (typeof languageCodes)[number];

/**
 * The labels of the tray and pet menus plus the titles of the two auxiliary
 * windows, exactly the record the host's "set_menu_labels" takes.
 */
export interface MenuLabels {
  toggle: string;
  privacy: string;
  settings: string;
  guide: string;
  debug: string;
  quit: string;
  settingsTitle: string;
  guideTitle: string;
}

type List<N extends number, T extends readonly string[] = []> = T['length'] extends N
  ? T
  : List<N, readonly [...T, string]>;

/** One language's text set: the same 78 entries in every language. */
export interface Texts {
  menu: MenuLabels;
  /** Coat names in the order of `coatIds`. */
  coats: List<6>;
  pet: {
    aria: string;
    privacy: string;
    secure: string;
    loadError: string;
    noGraphics: string;
    dragError: string;
    states: {
      idle: string;
      typing: string;
      mouse: string;
      petting: string;
      sleeping: string;
    };
  };
  settings: {
    eyebrow: string;
    title: string;
    language: string;
    auto: string;
    coat: string;
    size: string;
    /** Size names in the order of the size choices, smallest first. */
    sizes: List<5>;
    sleepAfter: string;
    /** A whole number of minutes as a label, e.g. "10 min". */
    minutes: (n: number) => string;
    moveHelp: string;
    consentTitle: string;
    consentRisk: string;
    consentSecure: string;
    /** Shown when the host reports that password fields cannot be detected on this system. */
    passwordDetectionOff: string;
    consentYes: string;
    consentNo: string;
    privacyMode: string;
    showKeyboard: string;
    showMouse: string;
    leftMouse: string;
    /** The switch that hides the cat while a full-screen window is in front. */
    hideForFullScreen: string;
    /** Label of the start-at-login switch, which the host keeps outside the record. */
    autostart: string;
    /** Shown beside that switch when the host could not change it. */
    autostartFailed: string;
    shortcut: string;
    shortcutHelp: string;
    /** Added to `shortcutHelp` in a Wayland session. */
    shortcutWayland: string;
    saveShortcut: string;
    shortcutFailed: string;
    shortcutPending: string;
    shortcutUnavailable: string;
    secureQuestion: string;
    secureAnswer: string;
    footnote: string;
    saved: string;
    saveFailed: string;
    unavailable: string;
  };
  guide: {
    eyebrow: string;
    title: string;
    introMac: string;
    introOther: string;
    points: List<3>;
    mac: string;
    /** The Linux steps in an X11 session, and in a Wayland one; the latter quotes `inputGroupCommand`. */
    linuxX11: string;
    linuxWayland: string;
    /** Follows `linuxWayland` as a paragraph of its own, quoting `leaveInputGroupCommand`. */
    linuxWaylandLeave: string;
    /** On Wayland, the first choice: the input reader started through the desktop's consent. */
    readerHeading: string;
    readerText: string;
    readerButton: string;
    readerRefused: string;
    /** In place of the button where the reader cannot be offered (a build run from the source tree, no pkexec). */
    readerNotInstalled: string;
    readerNoPkexec: string;
    /** Heads the input group's steps, the second choice. */
    groupHeading: string;
    windows: string;
    open: string;
    recheck: string;
    later: string;
    openSettings: string;
    menuHint: string;
    opened: string;
    openManually: string;
    listening: string;
    notYet: string;
    cannotStart: string;
    closeWindow: string;
    footer: string;
  };
}

/** The command that adds the user to the input group, quoted verbatim by every language's Wayland steps. */
export const inputGroupCommand = 'sudo usermod -aG input "$USER"';

/** The command that takes the user out of the input group again, quoted verbatim the same way. */
export const leaveInputGroupCommand = 'sudo gpasswd -d "$USER" input';

/** The formatter every language builds its `minutes` entry with: digits, then the unit. */
export function minutesWithUnit(unit: string): (n: number) => string {
  return (n) => `${n}${unit}`;
}
