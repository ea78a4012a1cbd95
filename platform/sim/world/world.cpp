#include "platform/sim/world/world.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <vector>

#include "link/board_codes.h"
#include "platform/robot/description.h"
#include "platform/sim/board.h"
#include "platform/sim/rangers.h"
#include "platform/sim/sim.h"
#include "platform/room/geometry.h"
#include "platform/room/picture.h"

namespace sim::world {
namespace {

constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::min() / 2;
constexpr std::int64_t kPresenceStepUs = 50000;  // how finely a sensor's view is followed

// The presence inputs by pin: front, left, right, back.
constexpr std::array<int, 4> kSensorPins = {18, 12, 25, 26};
constexpr std::array<double, 4> kSensorFacings = {0, 90, -90, 180};


enum class motion_kind { none, straight, rotate };

struct motion {
  std::uint64_t id = 0;
  motion_kind kind = motion_kind::none;
  std::int64_t t0_us = 0;
  std::int64_t end_us = 0;
  pose from;
  double rate = 0;        // cm/s along the heading (negative: backwards), or deg/s
  double allowed_cm = 0;  // a straight move's way before the disc touches a wall
};

struct person_event {
  std::int64_t t_us;
  enum { appear, walk, leave } kind;
  double x_cm;
  double y_cm;
  double speed;
};

struct person {
  std::string name;
  std::vector<person_event> events;
};

struct state {
  bool active = false;
  bool finished = false;
  occupancy_map map;
  double radius_cm = kDefaultRadiusCm;
  std::int64_t hold_us = kDefaultPresenceHoldUs;
  motion m;
  std::vector<person> people;
  // Presence: when each sensor last saw someone, and its level.
  std::array<std::int64_t, 4> last_seen{kNever, kNever, kNever, kNever};
  std::array<int, 4> level{};
  std::int64_t followed_until_us = 0;
  // What the robot is doing.
  bool pato_on = false;
  bool wheels_slip = false;  // straight moves leave the disc where it is
  // Inside an avoidance manoeuvre: from its first avoidance move until a
  // stop or a move of another kind. The patrol stops before each manoeuvre,
  // so one of a turn, a backing move and a turn back counts once.
  bool in_manoeuvre = false;
  std::map<int, int> last_reading;  // by ranger address
  run_log log;
};

// Never destroyed: the end of a run may be written while the process exits.
state &world_state() {
  static state *const s = new state;
  return *s;
}

pose pose_at(const motion &m, std::int64_t t_us) {
  if (m.kind == motion_kind::none) {
    return m.from;
  }
  const double seconds = static_cast<double>(std::clamp(t_us, m.t0_us, m.end_us) - m.t0_us) / 1e6;
  pose p = m.from;
  if (m.kind == motion_kind::rotate) {
    p.heading_deg += m.rate * seconds;
    return p;
  }
  const double along = std::min(std::abs(m.rate) * seconds, m.allowed_cm) * (m.rate < 0 ? -1 : 1);
  p.x_cm += along * std::cos(rad(p.heading_deg));
  p.y_cm += along * std::sin(rad(p.heading_deg));
  return p;
}

void note_closest(double gap_cm) {
  double &c = world_state().log.closest_wall_cm;
  c = c < 0 ? gap_cm : std::min(c, gap_cm);
}

// The closest approach of the straight move in progress, over the part of
// it made by now: a move cut short comes no nearer than where it stopped.
void note_closest_of_the_move() {
  state &s = world_state();
  if (s.m.kind != motion_kind::straight) {
    return;
  }
  const pose here = pose_at(s.m, now_us());
  double closest = s.log.closest_wall_cm < 0 ? kClosestLookCm : s.log.closest_wall_cm;
  closest_along(s.map, s.m.from, s.radius_cm, std::hypot(here.x_cm - s.m.from.x_cm, here.y_cm - s.m.from.y_cm),
                s.m.rate < 0, &closest);
  note_closest(closest);
}

// The pose now, and the move in progress ended there.
pose settle() {
  state &s = world_state();
  const pose here = pose_at(s.m, now_us());
  if (s.m.kind == motion_kind::straight) {
    s.log.distance_cm += std::hypot(here.x_cm - s.m.from.x_cm, here.y_cm - s.m.from.y_cm);
    note_closest_of_the_move();
  }
  s.m = motion{s.m.id + 1, motion_kind::none, now_us(), now_us(), here, 0, 0};
  return here;
}

void note_path(const pose &at, activity doing) {
  state &s = world_state();
  s.log.path.push_back({now_us(), at, doing});
}

// The move's end, as the board counts it: the robot stands from then on.
void note_end_of_move(std::uint64_t id, std::int64_t end_us) {
  at_us(end_us, [id] {
    state &s = world_state();
    if (s.m.id == id && s.active && !s.finished) {
      note_path(settle(), activity::stopped);
    }
  });
}

void begin_avoidance(const pose &at) {
  state &s = world_state();
  avoidance a{now_us(), at, {}, kRangerBeamDeg};
  for (const int address : {rangers::kFront, rangers::kFrontRight, rangers::kFrontLeft}) {
    const auto it = s.last_reading.find(address);
    a.fan.push_back({rangers::ranger_at(address)->mount_deg, it == s.last_reading.end() ? 0 : it->second});
  }
  s.log.avoidances.push_back(a);
}

// The patrol's step and its two backing moves, all at its one speed: any
// other distance at that speed is one the guard shortened.
constexpr int kPatrolSpeed = 30;
bool is_whole_patrol_move(int amount) { return amount == 30 || amount == -30 || amount == -45; }

// A move of the kind doing begins at here: the first avoidance move after a
// stop or a move of another kind begins a manoeuvre.
void note_manoeuvre(const pose &here, activity doing) {
  state &s = world_state();
  if (doing == activity::avoidance && !s.in_manoeuvre) {
    begin_avoidance(here);
  }
  s.in_manoeuvre = doing == activity::avoidance;
}

void start_straight(int speed, int amount) {
  state &s = world_state();
  const pose here = settle();
  if (amount == 0) {
    // The guard held the move: the robot stands, and nothing is driven.
    s.log.holds.push_back({now_us(), here, 0});
  }
  if (speed <= 0 || amount == 0) {
    note_path(here, activity::stopped);
    return;
  }
  if (speed == kPatrolSpeed && !is_whole_patrol_move(amount)) {
    s.log.shortened.push_back({now_us(), here, amount});
  }
  const bool backwards = amount < 0;
  const activity doing = s.pato_on ? activity::warning : backwards ? activity::avoidance : activity::patrol;
  note_manoeuvre(here, doing);
  if (doing == activity::patrol && speed == 30 && amount == 30) {
    ++s.log.steps;
  }
  const double distance = std::abs(amount);
  const double allowed = s.wheels_slip ? 0 : free_travel(s.map, here, s.radius_cm, distance, backwards, nullptr);
  const std::int64_t duration_us = robot::move_time_us(speed, amount);
  s.m = motion{s.m.id, motion_kind::straight, now_us(), now_us() + duration_us, here,
               backwards ? -double(speed) : double(speed), allowed};
  note_path(here, doing);
  const std::uint64_t id = s.m.id;
  if (allowed < distance && !s.wheels_slip) {
    // The wheels go on turning until the board's time is up; the disc stops.
    at_us(now_us() + static_cast<std::int64_t>(allowed / speed * 1e6), [id] {
      state &st = world_state();
      if (st.m.id == id && st.active && !st.finished) {
        st.log.bumps.push_back({now_us(), pose_at(st.m, now_us())});
      }
    });
  }
  note_end_of_move(id, s.m.end_us);
}

void start_rotation(int speed, int amount) {
  state &s = world_state();
  const pose here = settle();
  if (speed <= 0 || amount == 0) {
    note_path(here, activity::stopped);
    return;
  }
  const bool side_turn = std::abs(amount) == 44 || std::abs(amount) == 45;
  const activity doing = s.pato_on ? activity::warning : side_turn ? activity::avoidance : activity::patrol;
  note_manoeuvre(here, doing);
  const std::int64_t duration_us = robot::move_time_us(speed, amount);
  s.m = motion{s.m.id, motion_kind::rotate, now_us(), now_us() + duration_us, here,
               amount < 0 ? -double(speed) : double(speed), 0};
  note_path(here, doing);
  note_end_of_move(s.m.id, s.m.end_us);
}

void take(const board::command &c) {
  state &s = world_state();
  if (!s.active || s.finished) {
    return;
  }
  switch (c.cmd) {
    case board_command::kStop:
    case board_command::kFourthMode:
      note_path(settle(), activity::stopped);
      s.in_manoeuvre = false;
      break;
    case board_command::kStraight: start_straight(c.val1, c.val2); break;
    case board_command::kRotate: start_rotation(c.val1, c.val2); break;
    case board_command::kShot: ++s.log.shots; break;
    case board_command::kPato: {
      const bool on = c.val1 == 1;
      if (on && !s.pato_on) {
        ++s.log.warnings;
      }
      s.pato_on = on;
      break;
    }
    default: break;
  }
}

// Where a person is at t, if there.
bool person_at(const person &p, std::int64_t t_us, point *at) {
  bool present = false;
  point here{0, 0};
  for (std::size_t i = 0; i < p.events.size(); ++i) {
    const person_event &e = p.events[i];
    if (e.t_us > t_us) {
      break;
    }
    switch (e.kind) {
      case person_event::appear:
        present = true;
        here = {e.x_cm, e.y_cm};
        break;
      case person_event::leave: present = false; break;
      case person_event::walk: {
        const double total = std::hypot(e.x_cm - here.x_cm, e.y_cm - here.y_cm);
        // Until the next event, the walk goes on from where it began.
        const std::int64_t until = i + 1 < p.events.size() ? std::min(t_us, p.events[i + 1].t_us) : t_us;
        const double walked = std::min(total, e.speed * static_cast<double>(until - e.t_us) / 1e6);
        if (total > 0) {
          here = {here.x_cm + (e.x_cm - here.x_cm) * walked / total, here.y_cm + (e.y_cm - here.y_cm) * walked / total};
        }
        break;
      }
    }
  }
  *at = here;
  return present;
}

std::vector<point> people_at(std::int64_t t_us, std::vector<const person *> *who = nullptr) {
  std::vector<point> out;
  for (const person &p : world_state().people) {
    point at{};
    if (person_at(p, t_us, &at)) {
      out.push_back(at);
      if (who != nullptr) {
        who->push_back(&p);
      }
    }
  }
  return out;
}

// Follows what each presence sensor saw from where it was last followed up to
// now, in small steps, so that the hold time counts from when the person
// really left the cone.
void follow_presence() {
  state &s = world_state();
  const std::int64_t now = now_us();
  std::int64_t t = std::max(s.followed_until_us, now - s.hold_us - kPresenceStepUs);
  for (;;) {
    t = std::min(t + kPresenceStepUs, now);
    const pose robot = pose_at(s.m, t);
    const std::vector<point> people = people_at(t);
    for (std::size_t i = 0; i < kSensorPins.size(); ++i) {
      for (const point &p : people) {
        if (sensor_sees(s.map, robot, kSensorFacings[i], p)) {
          s.last_seen[i] = t;
          if (s.level[i] == 0) {
            s.log.detections.push_back({t, robot, kSensorFacings[i], kSensorConeDeg, kSensorReachCm, p.x_cm, p.y_cm});
          }
          break;
        }
      }
      s.level[i] = t - s.last_seen[i] <= s.hold_us ? 1 : 0;
    }
    if (t >= now) {
      break;
    }
  }
  s.followed_until_us = now;
}

void person_tracks() {
  state &s = world_state();
  s.log.people.clear();
  for (const person &p : s.people) {
    person_track track{p.name, {}};
    std::vector<std::int64_t> moments;
    for (std::size_t i = 0; i < p.events.size(); ++i) {
      const person_event &e = p.events[i];
      moments.push_back(e.t_us);
      if (e.kind == person_event::walk && e.speed > 0) {
        // The moment the walk would arrive, as the picture's corner.
        point from{};
        person_at(p, e.t_us, &from);
        const double total = std::hypot(e.x_cm - from.x_cm, e.y_cm - from.y_cm);
        moments.push_back(e.t_us + static_cast<std::int64_t>(total / e.speed * 1e6));
      }
    }
    moments.push_back(now_us());
    std::sort(moments.begin(), moments.end());
    for (const std::int64_t t : moments) {
      point at{};
      if (t <= now_us() && person_at(p, t, &at)) {
        track.points.emplace_back(at.x_cm, at.y_cm);
      }
    }
    s.log.people.push_back(track);
  }
}

person &person_named(const std::string &name) {
  for (person &p : world_state().people) {
    if (p.name == name) {
      return p;
    }
  }
  world_state().people.push_back({name, {}});
  return world_state().people.back();
}

void finish_at_exit() { finish_run(); }

}  // namespace

void reset() { world_state() = state{}; }

bool active() { return world_state().active; }

void use_map(const occupancy_map &map) { world_state().map = map; }

void add_box(double x_cm, double y_cm, double width_cm, double height_cm) {
  // Every cell whose centre lies inside the box becomes wall.
  add_box_walls(&world_state().map, x_cm, y_cm, width_cm, height_cm);
}

void set_radius(double cm) { world_state().radius_cm = cm; }
void set_wheels_slip(bool slip) { world_state().wheels_slip = slip; }

void set_presence_hold_us(std::int64_t us) { world_state().hold_us = us; }

std::string start(const pose &p) {
  state &s = world_state();
  const double gap = clearance(s.map, {p.x_cm, p.y_cm}, s.radius_cm + kClosestLookCm) - s.radius_cm;
  if (gap < 0) {
    char text[160];
    std::snprintf(text, sizeof text, "the start pose (%.1f, %.1f) puts the robot's disc (radius %.1f cm) into a wall",
                  p.x_cm, p.y_cm, s.radius_cm);
    return text;
  }
  s.active = true;
  s.m = motion{};
  s.m.from = p;
  s.followed_until_us = now_us();
  s.log = run_log{};
  s.log.start = p;
  s.log.end = p;
  s.log.radius_cm = s.radius_cm;
  note_closest(gap);
  note_path(p, activity::stopped);
  board::add_observer(take);
  static bool at_exit = (std::atexit(finish_at_exit), true);
  (void)at_exit;
  return {};
}

void person_appears(const std::string &name, std::int64_t t_us, double x_cm, double y_cm) {
  person_named(name).events.push_back({t_us, person_event::appear, x_cm, y_cm, 0});
}

void person_walks(const std::string &name, std::int64_t t_us, double x_cm, double y_cm, double speed_cm_s) {
  person_named(name).events.push_back({t_us, person_event::walk, x_cm, y_cm, speed_cm_s});
}

void person_leaves(const std::string &name, std::int64_t t_us) {
  person_named(name).events.push_back({t_us, person_event::leave, 0, 0, 0});
}

bool person_is_known(const std::string &name) {
  for (const person &p : world_state().people) {
    if (p.name == name) {
      return true;
    }
  }
  return false;
}

pose robot_pose() { return pose_at(world_state().m, now_us()); }

int ranger_reading(int address) {
  state &s = world_state();
  const rangers::ranger_entry *ranger = rangers::ranger_at(address);
  if (ranger == nullptr) {
    return 0;
  }
  const int cm = world::ranger_reading(s.map, people_at(now_us()), robot_pose(), s.radius_cm, ranger->mount_deg);
  s.last_reading[address] = cm;
  return cm;
}

bool is_presence_pin(int pin) { return std::find(kSensorPins.begin(), kSensorPins.end(), pin) != kSensorPins.end(); }

int presence_level(int pin) {
  const auto it = std::find(kSensorPins.begin(), kSensorPins.end(), pin);
  if (it == kSensorPins.end() || !world_state().active) {
    return 0;
  }
  follow_presence();
  return world_state().level[static_cast<std::size_t>(it - kSensorPins.begin())];
}

const run_log &log() {
  state &s = world_state();
  note_closest_of_the_move();  // so far: the rest of it may still come nearer
  s.log.end = robot_pose();
  s.log.t_us = now_us();
  return s.log;
}

void finish_run() {
  state &s = world_state();
  if (!s.active || s.finished) {
    return;
  }
  const pose end = settle();
  s.finished = true;
  s.log.end = end;
  s.log.t_us = now_us();
  person_tracks();
  const run_log &l = s.log;
  // The names say what the world saw, apart from the patrol's report,
  // which counts what the patrol asked for: whole steps driven (not those
  // the guard held or shortened), photographs while the patrol lamp was off
  // (an end's photograph too), the presence inputs going high, avoidance
  // manoeuvres (not the passes that only stopped).
  char line[400];
  std::snprintf(line, sizeof line,
                "summary distance %.1f cm, whole steps %d, photographs outside warnings %zu, presence detections %zu, "
                "warnings %d, shots %d, avoidance manoeuvres %zu, bumps %zu, holds %zu, shortened %zu, closest "
                "approach %.1f cm, time %.3f s",
                l.distance_cm, l.steps, l.photo_stops.size(), l.detections.size(), l.warnings, l.shots,
                l.avoidances.size(), l.bumps.size(), l.holds.size(), l.shortened.size(),
                std::max(l.closest_wall_cm, 0.0),
                static_cast<double>(l.t_us) / 1e6);
  trace(line);
  if (const char *picture = std::getenv("ROBOT_SIM_PICTURE")) {
    if (!write_picture(picture, s.map, l)) {
      std::fprintf(stderr, "sim: cannot write the picture %s\n", picture);
    }
  }
}

void note_outside_command(const char *command_line) {
  state &s = world_state();
  if (!s.active || s.finished || command_line == nullptr) {
    return;
  }
  if (std::string(command_line).rfind("fswebcam", 0) == 0 && !s.pato_on) {
    s.log.photo_stops.push_back({static_cast<int>(s.log.photo_stops.size()) + 1, robot_pose()});
  }
}

}  // namespace sim::world
