#include "storage/storage_error.hpp"

#include <fmt/format.h>

namespace orvane::storage {

StorageError StorageError::sqlite(int code, std::string message) { return {Kind::Sqlite, code, std::move(message)}; }
StorageError StorageError::io(std::string message) { return {Kind::Io, 0, std::move(message)}; }
StorageError StorageError::invalid(std::string message) { return {Kind::Invalid, 0, std::move(message)}; }

std::string StorageError::text() const {
    switch (kind) {
        case Kind::Sqlite: return "ошибка базы данных: " + message;
        case Kind::Io: return "не удалось подготовить каталог данных: " + message;
        case Kind::Invalid: return "не удалось прочитать сохранённые данные: " + message;
    }
    return message;
}

std::string StorageError::debug() const {
    switch (kind) {
        case Kind::Sqlite: return fmt::format("Sqlite({}: {})", code, message);
        case Kind::Io: return fmt::format("Io({})", message);
        case Kind::Invalid: return fmt::format("Invalid({})", message);
    }
    return message;
}

}  // namespace orvane::storage
