#pragma once

#include "platform/Clock.h"
#include "reports/ConcurrencySeries.h"

#include <algorithm>
#include <compare>
#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

// One step of a chart: from `time` until the next step, `count` runs were in progress.
using ChartStep = CountStep;

// The steps of one chart, read like a constant vector: the steps of the serial's starts and
// stops, and, while runs are open, one last step at the instant the chart was computed.
// The recorded steps are shared, never copied: a chart computed again only because the clock
// moved keeps them and takes a new last step, so keeping a thousand charts current costs a
// thousand small values, not their series.
class ChartSteps {
public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = ChartStep;
        using difference_type = std::ptrdiff_t;
        using pointer = const ChartStep *;
        using reference = const ChartStep &;

        const_iterator() = default;
        const_iterator(const ChartSteps *steps, difference_type index)
            : m_steps(steps)
            , m_index(index) {}

        reference operator*() const { return (*m_steps)[static_cast<std::size_t>(m_index)]; }
        pointer operator->() const { return &**this; }
        reference operator[](difference_type n) const { return *(*this + n); }
        const_iterator &operator++() { return *this += 1; }
        const_iterator operator++(int) {
            const const_iterator before = *this;
            ++*this;
            return before;
        }
        const_iterator &operator--() { return *this -= 1; }
        const_iterator operator--(int) {
            const const_iterator before = *this;
            --*this;
            return before;
        }
        const_iterator &operator+=(difference_type n) {
            m_index += n;
            return *this;
        }
        const_iterator &operator-=(difference_type n) {
            m_index -= n;
            return *this;
        }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator &a, const const_iterator &b) {
            return a.m_index - b.m_index;
        }
        friend bool operator==(const const_iterator &a, const const_iterator &b) {
            return a.m_index == b.m_index;
        }
        friend std::strong_ordering operator<=>(const const_iterator &a, const const_iterator &b) {
            return a.m_index <=> b.m_index;
        }

    private:
        const ChartSteps *m_steps = nullptr;
        difference_type m_index = 0;
    };
    using iterator = const_iterator;
    using value_type = ChartStep;
    using size_type = std::size_t;

    ChartSteps() = default;
    ChartSteps(std::vector<ChartStep> recorded, std::optional<ChartStep> atNow)
        : m_recorded(std::make_shared<const std::vector<ChartStep>>(std::move(recorded)))
        , m_atNow(atNow) {}

    std::size_t size() const { return recordedSize() + (m_atNow ? 1 : 0); }
    bool empty() const { return size() == 0; }
    const ChartStep &operator[](std::size_t i) const {
        return i < recordedSize() ? (*m_recorded)[i] : *m_atNow;
    }
    const ChartStep &front() const { return (*this)[0]; }
    const ChartStep &back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, static_cast<std::ptrdiff_t>(size())}; }

    // Whether the last step is the one at the instant of computing (runs are still open).
    bool endsAtNow() const { return m_atNow.has_value(); }
    // The same steps as computed at `now`: the recorded ones shared, the last one moved there.
    ChartSteps at(Instant now) const {
        ChartSteps moved = *this;
        if (moved.m_atNow)
            moved.m_atNow->time = now;
        return moved;
    }
    // Whether both hold the very same recorded steps (not a copy of them).
    bool sharesRecordedSteps(const ChartSteps &other) const {
        return m_recorded != nullptr && m_recorded == other.m_recorded;
    }

    friend bool operator==(const ChartSteps &a, const ChartSteps &b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const ChartSteps &a, const std::vector<ChartStep> &b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    std::size_t recordedSize() const { return m_recorded ? m_recorded->size() : 0; }

    std::shared_ptr<const std::vector<ChartStep>> m_recorded;
    std::optional<ChartStep> m_atNow;
};

} // namespace corvane
