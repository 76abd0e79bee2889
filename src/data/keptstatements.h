#pragma once

#include <QString>
#include <cstddef>
#include <list>
#include <memory>
#include <unordered_map>

// A connection's prepared statements by their text, most recently used first, so that a text asked
// for again is not prepared again. Past `size` statements the least recently used one that no run
// is using goes. `Statement` counts the runs using it in its `uses`.
template <class Statement>
class KeptStatements {
public:
    explicit KeptStatements(std::size_t size) : size_(size) {}

    // The kept statement of `sql`, now the most recently used; nullptr when none is kept.
    Statement* Find(const QString& sql) {
        const auto found = byText_.find(sql);
        if (found == byText_.end()) return nullptr;
        kept_.splice(kept_.begin(), kept_, found->second);
        return found->second->statement.get();
    }

    // Keeps `statement`, prepared from `sql` that none kept has, as the most recently used.
    Statement* Keep(const QString& sql, std::unique_ptr<Statement> statement) {
        if (kept_.size() >= size_) {
            for (auto it = kept_.end(); it != kept_.begin();) {
                --it;
                if (it->statement->uses > 0) continue;
                byText_.erase(it->sql);
                kept_.erase(it);
                break;
            }
        }
        kept_.push_front({sql, std::move(statement)});
        byText_.emplace(sql, kept_.begin());
        return kept_.front().statement.get();
    }

    // Drops every statement, for a connection that closes its engine next.
    void Clear() {
        byText_.clear();
        kept_.clear();
    }

private:
    struct Kept {
        QString sql;
        std::unique_ptr<Statement> statement;
    };
    std::size_t size_;
    std::list<Kept> kept_;
    std::unordered_map<QString, typename std::list<Kept>::iterator> byText_;
};
