/* The GlobalShortcuts part of the stand-in desktop portal (see global_shortcuts_portal.c). */
#pragma once

#include <gio/gio.h>

/* Serves org.freedesktop.portal.GlobalShortcuts at the portal's path. `answer` tells how a
 * BindShortcuts is answered: "accept" (bound, no trigger description), "trigger:TEXT" (bound, the
 * user chose the keys TEXT) or "refuse" (response 1, the user cancelled). */
void global_shortcuts_portal_start(GDBusConnection* bus, const char* answer);

/* Carries out one command line: "activate", "deactivate" or "changed TEXT" (ShortcutsChanged
 * with that trigger description). Returns FALSE for a line it does not know. */
gboolean global_shortcuts_portal_command(const char* line);
