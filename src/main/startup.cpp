// Start-up: database, migrations, the shared handle, the local API task, the desktop app.
#include "main/startup.h"

#include "app/app_context.h"
#include "commands/dispatcher.h"
#include "db/database.h"
#include "db/db_handle.h"
#include "db/migrations.h"
#include "db/write_log_watch.h"
#include "platform/console.h"
#include "server/local_api_server.h"
#include "shell/shell.h"

namespace tav {

namespace {

// The console lines name the step that failed; the innermost cause (SQLite's own words, such
// as "file is not a database") goes on a line before them, so a corrupt file shows why.
void print_cause(const Error& error) {
  const Error* innermost = &error;
  while (innermost->cause() != nullptr) innermost = innermost->cause();
  if (innermost != &error) console::err("❌ Motivo: " + innermost->message() + "\n");
}

}  // namespace

int run_application(platform::Runtime& runtime) {
  console::out("🚀 Inicializando Tavolerina TPV...\n");

  auto conn = db::init_database();
  if (!conn) {
    print_cause(conn.error());
    console::err("❌ Error al conectar con la base de datos: " + conn.error().message() + "\n");
    console::fatal_exit("No se pudo inicializar la base de datos");
  }
  console::out("✅ Conexión a la base de datos establecida\n");

  if (auto r = db::run_migrations(*conn); !r) {
    print_cause(r.error());
    console::err("❌ Error al ejecutar migraciones: " + r.error().message() + "\n");
    console::fatal_exit("No se pudo inicializar la base de datos");
  }

  db::DbHandle db(conn.take());
  db::watch_write_log(runtime, db);
  db::DbHandle server_copy = db;
  // Detached: nobody waits for the server; a port already taken ends only its task.
  server::spawn_local_api_server(runtime, std::move(server_copy));

  shell::Builder builder;
  builder.manage(std::move(db));
  builder.invoke_handler(commands::dispatch_command);
  shell::AppContext context = app::generate_app_context();
  auto status = builder.run(std::move(context));
  if (!status) {
    console::fatal_exit("error while running tavolerina application: " + status.error().message());
  }
  return status.value();
}

}  // namespace tav
