// The one error value of the storage layer: a database failure, a data-folder failure, or stored
// JSON that cannot be read back. Its text is what the user sees (the shell translates the prefix).
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace orvane::storage {

struct StorageError {
    enum class Kind { Sqlite, Io, Invalid };

    Kind kind = Kind::Sqlite;
    // Extended SQLite result code for Sqlite; 0 otherwise.
    int code = 0;
    // SQLite's message, the system's error text, or the reader's text.
    std::string message;

    static StorageError sqlite(int code, std::string message);
    static StorageError io(std::string message);
    static StorageError invalid(std::string message);

    // "ошибка базы данных: ...", "не удалось подготовить каталог данных: ...",
    // "не удалось прочитать сохранённые данные: ...": no full stop, nothing added.
    std::string text() const;
    // The variant's name and the carried value, for stderr lines: `Sqlite(19: UNIQUE ...)`.
    std::string debug() const;
};

template <class T>
using Result = std::expected<T, StorageError>;
using Status = Result<void>;

inline std::unexpected<StorageError> fail(StorageError e) { return std::unexpected(std::move(e)); }

}  // namespace orvane::storage
