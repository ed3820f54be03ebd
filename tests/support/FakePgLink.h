#pragma once

#include "platform/postgres/PgLink.h"

#include <QMetaObject>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

// A PostgreSQL connection played by the test: it keeps the statements sent and has them
// answered by a function of the test, and delivers everything the way PgConnection does:
// later, from the event loop, in order, and nothing of a connection after its close().
class FakePgLink final : public corvane::PgLink {
public:
    struct Sent {
        QByteArray sql;
        Parameters parameters;
        bool script = false;
    };
    // The server: its reply to a statement; none keeps the statement waiting for answer().
    using Server = std::function<std::optional<corvane::PgReply>(const Sent &)>;
    // Whether a connection attempt succeeds: none to connect, else the failure's text.
    using Gate = std::function<std::optional<QString>()>;

    void openService(const QByteArray &service, Keywords keywords) override {
        close();
        ++opened;
        lastService = service;
        lastKeywords = std::move(keywords);
        m_open = true;
        const auto refusal = gate ? gate() : std::nullopt;
        if (refusal)
            lose(*refusal);
        else
            deliver([this] { Q_EMIT connected(); });
    }
    void close() override {
        ++m_generation;
        if (m_open)
            ++closed;
        m_open = false;
        m_waiting.clear();
    }
    void send(QByteArray sql, Parameters parameters, Callback callback) override {
        take({std::move(sql), std::move(parameters), false}, std::move(callback));
    }
    void sendScript(QByteArray sql, Callback callback) override {
        take({std::move(sql), {}, true}, std::move(callback));
    }

    // Answers the oldest statement still waiting.
    void answer(corvane::PgReply reply) {
        if (m_waiting.empty())
            return;
        auto callback = std::move(m_waiting.front());
        m_waiting.pop_front();
        deliver([this, callback = std::move(callback), reply = std::move(reply)] {
            ++answered;
            callback(reply);
        });
    }
    // The connection is lost: what was sent and not answered is dropped.
    void lose(const QString &error) {
        close();
        deliver([this, error] { Q_EMIT failed(error); });
    }
    void notify(const QByteArray &channel, bool own) {
        deliver([this, channel, own] { Q_EMIT notified(channel, own); });
    }
    bool isOpen() const { return m_open; }
    std::size_t waiting() const { return m_waiting.size(); }

    Server server;
    Gate gate;
    std::vector<Sent> sent;
    int opened = 0;
    int closed = 0;
    std::size_t answered = 0; // replies delivered
    QByteArray lastService;
    Keywords lastKeywords;

private:
    void take(Sent statement, Callback callback) {
        if (!m_open) {
            deliver([callback = std::move(callback)] {
                callback(corvane::PgReply::failure(QStringLiteral("not connected")));
            });
            return;
        }
        sent.push_back(statement);
        m_waiting.push_back(std::move(callback));
        if (server)
            if (auto reply = server(statement))
                answer(std::move(*reply));
    }
    void deliver(std::function<void()> what) {
        QMetaObject::invokeMethod(
            this,
            [this, generation = m_generation, what = std::move(what)] {
                if (generation == m_generation)
                    what();
            },
            Qt::QueuedConnection);
    }

    bool m_open = false;
    unsigned m_generation = 0;
    std::deque<Callback> m_waiting;
};
