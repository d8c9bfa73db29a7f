// What the migration runner prints on a fresh, empty database file.
#pragma once

namespace tav::test {

// Holds, as one string of adjacent literals, the output of a run that starts at schema version 0
// and applies v1 to v6 in order. Every line ends in a newline, the last included, and v4 alone
// prints an extra line between its start and its success. An exact comparison depends on each
// accent, emoji and double space.
inline constexpr const char* kFreshMigrationLines =
    "🔄 Ejecutando migraciones de base de datos...\n"
    "📌 Versión actual del esquema: 0\n"
    "⬆️  Aplicando migración v1: Esquema inicial\n"
    "✅ Migración v1 aplicada correctamente\n"
    "⬆️  Aplicando migración v2: Campos adicionales + printers + pending_registers\n"
    "✅ Migración v2 aplicada correctamente\n"
    "⬆️  Aplicando migración v3: Sin cambios (placeholder)\n"
    "✅ Migración v3 aplicada correctamente\n"
    "⬆️  Aplicando migración v4: Arreglar tabla pending_registers\n"
    "✅ La tabla pending_registers ya tiene la columna local_id\n"
    "✅ Migración v4 aplicada correctamente\n"
    "⬆️  Aplicando migración v5: Agregar work_spaces a items y printers\n"
    "✅ Migración v5 aplicada correctamente\n"
    "⬆️  Aplicando migración v6: Pedidos abiertos de las mesas\n"
    "✅ Migración v6 aplicada correctamente\n"
    "✅ Migraciones completadas\n";

}  // namespace tav::test
