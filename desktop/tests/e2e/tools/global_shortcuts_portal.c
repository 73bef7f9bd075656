/* A stand-in for the desktop portal's GlobalShortcuts interface (version 1): CreateSession,
 * BindShortcuts and ListShortcuts answer through org.freedesktop.portal.Request objects named
 * after the caller and its handle_token, sessions are org.freedesktop.portal.Session objects, and
 * Activated, Deactivated and ShortcutsChanged are emitted on command. Prints one line on stdout
 * per call it answers ("session PATH", "bind ID<TAB>PREFERRED_TRIGGER<TAB>DESCRIPTION",
 * "list", "closed PATH"), so that a test sees what the app asked for. */

#include "global_shortcuts_portal.h"

#include <stdio.h>
#include <string.h>

/* GDBus checks calls against this text, so a method or signature that is not in it is turned down
   before the handlers run. The order of the interfaces matters: node->interfaces is indexed by
   number, 0 for GlobalShortcuts, 1 for Request and 2 for Session. */
static const char introspection[] =
    "<node>"
    "<interface name='org.freedesktop.portal.GlobalShortcuts'>"
    "<method name='CreateSession'><arg type='a{sv}' direction='in'/>"
    "<arg type='o' direction='out'/></method>"
    "<method name='BindShortcuts'><arg type='o' direction='in'/>"
    "<arg type='a(sa{sv})' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='a{sv}' direction='in'/><arg type='o' direction='out'/></method>"
    "<method name='ListShortcuts'><arg type='o' direction='in'/><arg type='a{sv}' direction='in'/>"
    "<arg type='o' direction='out'/></method>"
    "<signal name='Activated'><arg type='o'/><arg type='s'/><arg type='t'/><arg type='a{sv}'/>"
    "</signal>"
    "<signal name='Deactivated'><arg type='o'/><arg type='s'/><arg type='t'/><arg type='a{sv}'/>"
    "</signal>"
    "<signal name='ShortcutsChanged'><arg type='o'/><arg type='a(sa{sv})'/></signal>"
    "<property name='version' type='u' access='read'/>"
    "</interface>"
    "<interface name='org.freedesktop.portal.Request'><method name='Close'/>"
    "<signal name='Response'><arg type='u'/><arg type='a{sv}'/></signal></interface>"
    "<interface name='org.freedesktop.portal.Session'><method name='Close'/>"
    "<signal name='Closed'><arg type='a{sv}'/></signal>"
    "<property name='version' type='u' access='read'/></interface>"
    "</node>";

static const char* const kPath = "/org/freedesktop/portal/desktop";
static const char* const kInterface = "org.freedesktop.portal.GlobalShortcuts";

static GDBusConnection* bus;
static GDBusNodeInfo* node;
/* Borrowed, not copied: the string given to global_shortcuts_portal_start has to outlive every
   BindShortcuts. */
static const char* answer;
/* The one session and shortcut a test looks at: the last ones asked for. */
static gchar* session_path;
static gchar* session_owner;
static guint session_object;
static gchar* shortcut_id;
/* NULL while no keys were named, in which case shortcut_list leaves trigger_description out. */
static gchar* trigger;

/* An app can work out the same path in advance, to listen for Response before it calls. The sender
   ":1.42" and the token "t" give an ending of "request/1_42/t", since a path element may hold only
   letters, digits and underscores. The caller frees the result. */
static gchar* object_path(const char* kind, const char* sender, const char* token) {
  gchar* caller = g_strdup(sender[0] == ':' ? sender + 1 : sender);
  g_strdelimit(caller, ".", '_');
  gchar* path = g_strdup_printf("/org/freedesktop/portal/desktop/%s/%s/%s", kind, caller, token);
  g_free(caller);
  return path;
}

static gchar* token_of(GVariant* options, const char* key) {
  const gchar* token = NULL;
  if (!g_variant_lookup(options, key, "&s", &token))
    return g_strdup("t");
  return g_strdup(token);
}

static void on_object_call(GDBusConnection* connection, const gchar* sender, const gchar* path,
                           const gchar* interface, const gchar* method, GVariant* parameters,
                           GDBusMethodInvocation* invocation, gpointer data);
static GVariant* on_get(GDBusConnection* connection, const gchar* sender, const gchar* path,
                        const gchar* interface, const gchar* property, GError** error,
                        gpointer data);

static const GDBusInterfaceVTable object_vtable = {on_object_call, on_get, NULL, {0}};

/* Answers the call with a Request object's path, then the Response on that object. */
static void respond(GDBusMethodInvocation* invocation, const char* sender, GVariant* options,
                    guint32 response, GVariant* results) {
  gchar* token = token_of(options, "handle_token");
  gchar* path = object_path("request", sender, token);
  guint request = g_dbus_connection_register_object(bus, path, node->interfaces[1],
                                                    &object_vtable, NULL, NULL, NULL);
  /* The path goes back first and Response follows, sent to the caller alone. The flush writes both
     out before the object is taken down. `invocation` is used up by the reply, and `results`, a
     floating variant, by the signal. */
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", path));
  g_dbus_connection_emit_signal(bus, sender, path, "org.freedesktop.portal.Request", "Response",
                                g_variant_new("(u@a{sv})", response, results), NULL);
  g_dbus_connection_flush_sync(bus, NULL, NULL);
  if (request)
    g_dbus_connection_unregister_object(bus, request);
  g_free(path);
  g_free(token);
}

/* Holds one entry at most; the array type is given up front because an empty array could not tell
   its own. The result is floating and is taken over by the variant it is put into. */
static GVariant* shortcut_list(void) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
  if (shortcut_id) {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string("stand-in"));
    if (trigger)
      g_variant_builder_add(&properties, "{sv}", "trigger_description",
                            g_variant_new_string(trigger));
    g_variant_builder_add(&list, "(sa{sv})", shortcut_id, &properties);
  }
  return g_variant_builder_end(&list);
}

/* A NULL key gives an empty dictionary, which "@a{sv}" in respond and in the signals needs instead
   of NULL. */
static GVariant* results_with(const char* key, GVariant* value) {
  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
  if (key)
    g_variant_builder_add(&results, "{sv}", key, value);
  return g_variant_builder_end(&results);
}

static void create_session(GDBusMethodInvocation* invocation, const char* sender,
                           GVariant* options) {
  gchar* token = token_of(options, "session_handle_token");
  /* A new session replaces the last one without a Closed signal. Its object is registered before
     the answer goes out, so the app can call Close as soon as it knows the path. */
  if (session_object)
    g_dbus_connection_unregister_object(bus, session_object);
  g_free(session_path);
  g_free(session_owner);
  session_path = object_path("session", sender, token);
  session_owner = g_strdup(sender);
  session_object = g_dbus_connection_register_object(bus, session_path, node->interfaces[2],
                                                     &object_vtable, NULL, NULL, NULL);
  printf("session %s\n", session_path);
  /* Standard output into a pipe is buffered in blocks, so without the flush a waiting test would
     not see the line in time. */
  fflush(stdout);
  /* Sessions come back as a string, as xdg-desktop-portal sends them. */
  respond(invocation, sender, options, 0,
          results_with("session_handle", g_variant_new_string(session_path)));
  g_free(token);
}

static void bind_shortcuts(GDBusMethodInvocation* invocation, const char* sender,
                           GVariant* parameters) {
  const gchar* session = NULL;
  GVariant* shortcuts = NULL;
  GVariant* options = NULL;
  /* "&" borrows from `parameters` and "@" hands out new references, which is why `shortcuts` and
     `options` are released at the end. The third member is skipped with NULL. */
  g_variant_get(parameters, "(&o@a(sa{sv})&s@a{sv})", &session, &shortcuts, NULL, &options);
  GVariantIter iter;
  g_variant_iter_init(&iter, shortcuts);
  const gchar* id = NULL;
  GVariant* properties = NULL;
  while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
    /* g_variant_lookup leaves its target alone when the key is missing, so the empty defaults keep
       all three fields in the printed line. */
    const gchar* preferred = "";
    const gchar* description = "";
    g_variant_lookup(properties, "preferred_trigger", "&s", &preferred);
    g_variant_lookup(properties, "description", "&s", &description);
    printf("bind %s\t%s\t%s\n", id, preferred, description);
    g_free(shortcut_id);
    /* The last shortcut wins: a call with "a" and "b" prints two lines and keeps "b". `id` points
       into `shortcuts`, so it is copied. */
    shortcut_id = g_strdup(id);
    g_variant_unref(properties);
  }
  fflush(stdout);
  /* An unknown or closed session gets a D-Bus error and no Response; the bind lines are already
     printed by then. */
  if (session_path == NULL || strcmp(session, session_path) != 0) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound",
                                               "No such session");
  } else if (strcmp(answer, "refuse") == 0) {
    respond(invocation, sender, options, 1, results_with(NULL, NULL));
  } else {
    g_free(trigger);
    /* "trigger:Alt+K" is cut after its 8 leading characters to "Alt+K"; an answer without that
       prefix clears a trigger left from before. It has to be set before shortcut_list reads it. */
    trigger = strncmp(answer, "trigger:", 8) == 0 ? g_strdup(answer + 8) : NULL;
    respond(invocation, sender, options, 0, results_with("shortcuts", shortcut_list()));
  }
  g_variant_unref(shortcuts);
  g_variant_unref(options);
}

static void on_call(GDBusConnection* connection, const gchar* sender, const gchar* path,
                    const gchar* interface, const gchar* method, GVariant* parameters,
                    GDBusMethodInvocation* invocation, gpointer data) {
  (void)connection, (void)path, (void)interface, (void)data;
  if (strcmp(method, "CreateSession") == 0) {
    GVariant* options = g_variant_get_child_value(parameters, 0);
    create_session(invocation, sender, options);
    g_variant_unref(options);
  } else if (strcmp(method, "BindShortcuts") == 0) {
    bind_shortcuts(invocation, sender, parameters);
  } else {
    /* Only ListShortcuts can get here, as GDBus lets no other method name through. Its options
       come second, after the session handle. */
    GVariant* options = g_variant_get_child_value(parameters, 1);
    puts("list");
    fflush(stdout);
    respond(invocation, sender, options, 0, results_with("shortcuts", shortcut_list()));
    g_variant_unref(options);
  }
}

/* Serves Request and Session objects alike, and Close is the one method either has, so the path
   decides. Closing the session clears session_path, after which BindShortcuts is answered with an
   error and commands return FALSE, until CreateSession is called again. */
static void on_object_call(GDBusConnection* connection, const gchar* sender, const gchar* path,
                           const gchar* interface, const gchar* method, GVariant* parameters,
                           GDBusMethodInvocation* invocation, gpointer data) {
  (void)connection, (void)sender, (void)interface, (void)method, (void)parameters, (void)data;
  if (session_path && strcmp(path, session_path) == 0) {
    printf("closed %s\n", path);
    fflush(stdout);
    g_dbus_connection_unregister_object(bus, session_object);
    session_object = 0;
    g_free(session_path);
    session_path = NULL;
  }
  g_dbus_method_invocation_return_value(invocation, NULL);
}

static GVariant* on_get(GDBusConnection* connection, const gchar* sender, const gchar* path,
                        const gchar* interface, const gchar* property, GError** error,
                        gpointer data) {
  (void)connection, (void)sender, (void)path, (void)interface, (void)property, (void)error,
      (void)data;
  return g_variant_new_uint32(1);
}

static const GDBusInterfaceVTable vtable = {on_call, on_get, NULL, {0}};

void global_shortcuts_portal_start(GDBusConnection* connection, const char* how) {
  bus = connection;
  answer = how;
  node = g_dbus_node_info_new_for_xml(introspection, NULL);
  g_dbus_connection_register_object(bus, kPath, node->interfaces[0], &vtable, NULL, NULL, NULL);
}

/* The signal leaves from the portal's own path, addressed to the app that made the session; the
   session's path travels in the arguments. `parameters` is floating and is used up here. */
static void emit_to_session(const char* signal, GVariant* parameters) {
  g_dbus_connection_emit_signal(bus, session_owner, kPath, kInterface, signal, parameters, NULL);
  g_dbus_connection_flush_sync(bus, NULL, NULL);
}

gboolean global_shortcuts_portal_command(const char* line) {
  /* FALSE also before an app has a session and a shortcut, as there is nobody to send to. */
  if (!bus || !session_path || !shortcut_id)
    return FALSE;
  const guint64 now = (guint64)g_get_real_time();
  if (strcmp(line, "activate") == 0 || strcmp(line, "deactivate") == 0) {
    emit_to_session(line[0] == 'a' ? "Activated" : "Deactivated",
                    g_variant_new("(ost@a{sv})", session_path, shortcut_id, now,
                                  results_with(NULL, NULL)));
    return TRUE;
  }
  /* "changed Alt+K" keeps "Alt+K". The new text is stored before the list is built, so the signal
     and the next ListShortcuts answer agree. */
  if (strncmp(line, "changed ", 8) == 0) {
    g_free(trigger);
    trigger = g_strdup(line + 8);
    emit_to_session("ShortcutsChanged", g_variant_new("(o@a(sa{sv}))", session_path,
                                                      shortcut_list()));
    return TRUE;
  }
  return FALSE;
}
