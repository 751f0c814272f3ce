#pragma once
// The one description of the store's records: each record's members, in the order they are
// written, reported missing and matched when read. The text writer, the strict text reader and
// the reader of command values all walk these tables.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "store/store.hpp"

namespace keyvane::store_schema {

template <typename Record, typename Value>
struct Field {
  std::string_view name;
  Value Record::*member;
};
template <typename Record, typename Value>
Field(std::string_view, Value Record::*) -> Field<Record, Value>;

template <typename Record>
struct Schema;

template <>
struct Schema<AppStore> {
  static constexpr std::tuple fields{Field{"groups", &AppStore::groups}};
};

template <>
struct Schema<KeyGroup> {
  static constexpr std::tuple fields{Field{"id", &KeyGroup::id}, Field{"name", &KeyGroup::name},
                                     Field{"keys", &KeyGroup::keys}};
};

template <>
struct Schema<HeadscaleKey> {
  static constexpr std::tuple fields{Field{"id", &HeadscaleKey::id},
                                     Field{"name", &HeadscaleKey::name},
                                     Field{"authKey", &HeadscaleKey::authKey}};
};

template <typename T>
concept StoreRecord = requires {
  Schema<T>::fields;
};

template <StoreRecord Record>
inline constexpr std::size_t field_count = std::tuple_size_v<decltype(Schema<Record>::fields)>;

template <StoreRecord Record>
inline constexpr auto field_names = std::apply(
    [](const auto&... field) {
      return std::array<std::string_view, sizeof...(field)>{field.name...};
    },
    Schema<Record>::fields);

// Calls `visit` with each field, in order.
template <StoreRecord Record, typename Visit>
constexpr void for_each_field(Visit&& visit) {
  std::apply([&](const auto&... field) { (visit(field), ...); }, Schema<Record>::fields);
}

// Calls `visit` with the field at `index` (which must be below field_count) and returns what
// it returns; a value-initialised result for an index past the end.
template <StoreRecord Record, typename Visit>
constexpr decltype(auto) with_field(std::size_t index, Visit&& visit) {
  return [&]<std::size_t... I>(std::index_sequence<I...>)->decltype(auto) {
    using Result = decltype(visit(std::get<0>(Schema<Record>::fields)));
    Result result{};
    (void)((index == I && ((result = visit(std::get<I>(Schema<Record>::fields))), true)) || ...);
    return result;
  }
  (std::make_index_sequence<field_count<Record>>{});
}

// The index of the member called `name`, or field_count when the record has none.
template <StoreRecord Record>
constexpr std::size_t field_index(std::string_view name) {
  const auto& names = field_names<Record>;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  return names.size();
}

}  // namespace keyvane::store_schema
