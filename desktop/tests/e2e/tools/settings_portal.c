/* A stand-in for the desktop portal on the session bus: owns org.freedesktop.portal.Desktop and
 * answers org.freedesktop.portal.Settings for the freedesktop appearance "color-scheme" (Read,
 * ReadOne, ReadAll, version 2). Starts with the scheme given as its first argument; each line
 * read from stdin ("0", "1" or "2") sets the scheme and emits SettingChanged. With a second
 * argument "--global-shortcuts=ANSWER" it serves GlobalShortcuts too (global_shortcuts_portal.c),
 * whose commands are read from the same stdin. Prints "ready" once it owns the name. */

#include <gio/gio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "global_shortcuts_portal.h"

static const char introspection[] =
    "<node><interface name='org.freedesktop.portal.Settings'>"
    "<method name='ReadAll'><arg type='as' direction='in'/>"
    "<arg type='a{sa{sv}}' direction='out'/></method>"
    "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<method name='ReadOne'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='v' direction='out'/></method>"
    "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
    "<property name='version' type='u' access='read'/>"
    "</interface></node>";

static const char* const kPath = "/org/freedesktop/portal/desktop";
static const char* const kInterface = "org.freedesktop.portal.Settings";
/* The one setting served: on_call reads it, on_line changes it. Both run from the main loop, so no
   lock is needed. */
static guint32 scheme;
static GDBusConnection* bus;

/* Expects two strings, so on_call must have dealt with ReadAll, whose argument is a string array,
   before it asks here. */
static int is_color_scheme(GVariant* parameters) {
  const gchar* name_space = NULL;
  const gchar* key = NULL;
  g_variant_get(parameters, "(&s&s)", &name_space, &key);
  return strcmp(name_space, "org.freedesktop.appearance") == 0 && strcmp(key, "color-scheme") == 0;
}

static void on_call(GDBusConnection* connection, const gchar* sender, const gchar* path,
                    const gchar* interface, const gchar* method, GVariant* parameters,
                    GDBusMethodInvocation* invocation, gpointer data) {
  (void)connection, (void)sender, (void)path, (void)interface, (void)data;
  /* The list of namespaces asked for is not looked at; the reply holds the one setting there is. */
  if (strcmp(method, "ReadAll") == 0) {
    GVariantBuilder appearance;
    g_variant_builder_init(&appearance, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&appearance, "{sv}", "color-scheme", g_variant_new_uint32(scheme));
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("a{sa{sv}}"));
    g_variant_builder_add(&all, "{sa{sv}}", "org.freedesktop.appearance", &appearance);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{sa{sv}})", &all));
    return;
  }
  if (!is_color_scheme(parameters)) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                               "Requested setting not found");
    return;
  }
  /* The "(v)" below wraps once by itself. With scheme 1, ReadOne returns a variant holding the
     number 1, and Read a variant holding a variant holding 1. */
  GVariant* value = g_variant_new_uint32(scheme);
  /* Read, from before ReadOne, wraps the value in one more variant. */
  if (strcmp(method, "Read") == 0)
    value = g_variant_new_variant(value);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
}

static GVariant* on_get(GDBusConnection* connection, const gchar* sender, const gchar* path,
                        const gchar* interface, const gchar* property, GError** error,
                        gpointer data) {
  (void)connection, (void)sender, (void)path, (void)interface, (void)property, (void)error,
      (void)data;
  return g_variant_new_uint32(2);
}

static const GDBusInterfaceVTable vtable = {on_call, on_get, NULL, {0}};

/* Runs from the main loop once the bus has granted the name, when a waiting test can start to
   call. */
static void on_name(GDBusConnection* connection, const gchar* name, gpointer data) {
  (void)connection, (void)name, (void)data;
  puts("ready");
  fflush(stdout);
}

/* Called when the name is refused as well as when it is taken away later. DO_NOT_QUEUE makes a
   name that its present owner keeps a failure here instead of a silent wait. */
static void on_name_lost(GDBusConnection* connection, const gchar* name, gpointer data) {
  (void)connection, (void)data;
  fprintf(stderr, "settings_portal: could not own %s\n", name);
  exit(1);
}

static gboolean on_line(GIOChannel* channel, GIOCondition condition, gpointer data) {
  (void)condition, (void)data;
  gchar* line = NULL;
  /* End of input counts as not normal, so closing the tool's stdin is the way to end it, with
     status 0. */
  if (g_io_channel_read_line(channel, &line, NULL, NULL, NULL) != G_IO_STATUS_NORMAL) {
    exit(0);
  }
  g_strchomp(line);
  /* Shortcut commands are tried first; without the second argument this returns FALSE for every
     line, because that part's bus is still NULL. The chomp above removes the newline, which would
     spoil its exact comparisons. */
  if (global_shortcuts_portal_command(line)) {
    g_free(line);
    return G_SOURCE_CONTINUE;
  }
  /* Stored before the signal goes out, so an app that reads the setting on SettingChanged gets the
     new value. The NULL destination sends the signal to every listener. */
  scheme = (guint32)strtoul(line, NULL, 10);
  g_free(line);
  g_dbus_connection_emit_signal(bus, NULL, kPath, kInterface, "SettingChanged",
                                g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                              g_variant_new_uint32(scheme)),
                                NULL);
  g_dbus_connection_flush_sync(bus, NULL, NULL);
  return G_SOURCE_CONTINUE;
}

int main(int argc, char** argv) {
  scheme = argc > 1 ? (guint32)strtoul(argv[1], NULL, 10) : 0;
  GError* error = NULL;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, NULL, &error);
  if (!bus) {
    fprintf(stderr, "settings_portal: %s\n", error->message);
    return 2;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, NULL);
  /* Objects come before the name, so that no call finds the name owned and the path empty. */
  g_dbus_connection_register_object(bus, kPath, node->interfaces[0], &vtable, NULL, NULL, NULL);
  /* Only the second argument is looked at, so a scheme has to come first. The text after "=" is
     passed on as a pointer into argv, which lives as long as the process, as the borrowed `answer`
     requires. */
  const char* const kShortcutsOption = "--global-shortcuts=";
  if (argc > 2 && strncmp(argv[2], kShortcutsOption, strlen(kShortcutsOption)) == 0)
    global_shortcuts_portal_start(bus, argv[2] + strlen(kShortcutsOption));
  g_bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop",
                               G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_name, on_name_lost, NULL,
                               NULL);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, G_IO_IN | G_IO_HUP, on_line, NULL);
  /* Nothing quits this loop; the process ends through exit in on_line or on_name_lost. */
  g_main_loop_run(g_main_loop_new(NULL, FALSE));
  return 0;
}
