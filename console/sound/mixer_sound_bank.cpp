#include "console/sound/mixer_sound_bank.h"

#include <SDL_mixer.h>

#include <dlfcn.h>
#include <glob.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "console/sound/log.h"
#include "input/sdl_library.h"

namespace vellacorde {
namespace {

// The clips are 11025 Hz mono; asking for that rate lets SDL_mixer keep them as they are when the device
// agrees. 16-bit output so that several copies mixed together clip less than 8-bit samples would.
constexpr int kRate = 11025;
constexpr int kChunkSamples = 512;

// Whether there is anything for SDL to play on: a sound server in the user's runtime folder, or a playback
// device of the kernel's. Without either, ALSA would answer SDL's probe with a page of its own errors at
// every start; looking first costs a few file checks and needs no ALSA of our own. A driver the user names
// (SDL_AUDIODRIVER) is tried as named.
bool SoundOutputThere() {
  if (const char* named = std::getenv("SDL_AUDIODRIVER"); named != nullptr && *named != '\0') return true;
  if (std::getenv("PULSE_SERVER") != nullptr) return true;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
    for (const char* server : {"/pulse/native", "/pipewire-0"}) {
      if (::access((std::string(runtime) + server).c_str(), F_OK) == 0) return true;
    }
  }
  glob_t found{};
  const bool device = ::glob("/dev/snd/pcmC*D*p", GLOB_NOSORT, nullptr, &found) == 0 && found.gl_pathc > 0;
  ::globfree(&found);
  return device;
}

// SDL_mixer, loaded when the bank opens rather than when the program starts: its own decoders bring some
// forty shared libraries (MIDI synthesis, sound servers, codecs), and linking them would make the operator
// wait for all of them before the window shows. Without the library the bank is silent, as without a device.
class MixerLibrary {
 public:
  static constexpr const char* kName = "libSDL2_mixer-2.0.so.0";

  // Kept mapped after the bank closes it (RTLD_NODELETE): what it brings along (a type system, sound-server
  // threads, memory held by its libraries' own globals) is not made to be unloaded, and a second bank reopens
  // it at no cost.
  MixerLibrary() {
    // SDL_mixer stands on SDL, which is loaded on its own so that the joysticks share it.
    sdl_ = SdlLibrary::Get();
    if (sdl_ == nullptr) return;
    handle_ = ::dlopen(kName, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle_ == nullptr) return;
    const bool found = Resolve(AllocateChannels, "Mix_AllocateChannels") &&
                       Resolve(CloseAudio, "Mix_CloseAudio") && Resolve(FreeChunk, "Mix_FreeChunk") &&
                       Resolve(HaltChannel, "Mix_HaltChannel") && Resolve(LoadWAV_RW, "Mix_LoadWAV_RW") &&
                       Resolve(OpenAudioDevice, "Mix_OpenAudioDevice") &&
                       Resolve(PlayChannelTimed, "Mix_PlayChannelTimed") && Resolve(Playing, "Mix_Playing") &&
                       Resolve(QuerySpec, "Mix_QuerySpec") && Resolve(Volume, "Mix_Volume");
    if (!found) {
      ::dlclose(handle_);
      handle_ = nullptr;
    }
  }
  ~MixerLibrary() {
    if (handle_ != nullptr) ::dlclose(handle_);
  }
  MixerLibrary(const MixerLibrary&) = delete;
  MixerLibrary& operator=(const MixerLibrary&) = delete;

  bool loaded() const { return handle_ != nullptr; }
  // The library that could not be loaded, for the operator.
  const char* missing() const { return sdl_ == nullptr ? SdlLibrary::kName : kName; }
  // SDL itself; null when not loaded.
  const SdlLibrary* sdl() const { return handle_ != nullptr ? sdl_ : nullptr; }

  decltype(&Mix_AllocateChannels) AllocateChannels = nullptr;
  decltype(&Mix_CloseAudio) CloseAudio = nullptr;
  decltype(&Mix_FreeChunk) FreeChunk = nullptr;
  decltype(&Mix_HaltChannel) HaltChannel = nullptr;
  decltype(&Mix_LoadWAV_RW) LoadWAV_RW = nullptr;
  decltype(&Mix_OpenAudioDevice) OpenAudioDevice = nullptr;
  decltype(&Mix_PlayChannelTimed) PlayChannelTimed = nullptr;
  decltype(&Mix_Playing) Playing = nullptr;
  decltype(&Mix_QuerySpec) QuerySpec = nullptr;
  decltype(&Mix_Volume) Volume = nullptr;

 private:
  template <typename Function>
  bool Resolve(Function& function, const char* symbol) {
    function = reinterpret_cast<Function>(::dlsym(handle_, symbol));
    return function != nullptr;
  }

  const SdlLibrary* sdl_ = nullptr;
  void* handle_ = nullptr;
};

// The audio subsystem alone: the joystick layer brings up its own, so the two may come and go independently.
class AudioSubsystem {
 public:
  explicit AudioSubsystem(const SdlLibrary* sdl) : sdl_(sdl) {
    if (sdl == nullptr) return;
    // The console handles its own termination; SDL must not take SIGINT/SIGTERM away from it.
    sdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    ready_ = SoundOutputThere() && sdl->InitSubSystem(SDL_INIT_AUDIO) == 0;
  }
  ~AudioSubsystem() {
    if (ready_) sdl_->QuitSubSystem(SDL_INIT_AUDIO);
  }
  AudioSubsystem(const AudioSubsystem&) = delete;
  AudioSubsystem& operator=(const AudioSubsystem&) = delete;

  bool ready() const { return ready_; }

 private:
  const SdlLibrary* sdl_;
  bool ready_ = false;
};

class MixerDevice {
 public:
  MixerDevice(const MixerLibrary& mixer, bool subsystemReady) : mixer_(mixer) {
    if (!mixer.loaded() || !subsystemReady) return;
    open_ = mixer.OpenAudioDevice(kRate, AUDIO_S16SYS, 1, kChunkSamples, nullptr,
                                  SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE) == 0;
    if (!open_) return;
    int frequency = 0;
    Uint16 format = 0;
    int channels = 0;
    if (mixer.QuerySpec(&frequency, &format, &channels) != 0) {
      bytesPerSecond_ = static_cast<long long>(frequency) * channels * (SDL_AUDIO_BITSIZE(format) / 8);
    }
  }
  ~MixerDevice() {
    if (open_) mixer_.CloseAudio();
  }
  MixerDevice(const MixerDevice&) = delete;
  MixerDevice& operator=(const MixerDevice&) = delete;

  bool open() const { return open_; }

  // Playing time of a chunk, which SDL_mixer holds already converted to the device's format.
  std::chrono::milliseconds Length(const Mix_Chunk& chunk) const {
    if (bytesPerSecond_ <= 0) return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(static_cast<long long>(chunk.alen) * 1000 / bytesPerSecond_);
  }

 private:
  const MixerLibrary& mixer_;
  bool open_ = false;
  long long bytesPerSecond_ = 0;
};

struct ChunkDeleter {
  decltype(&Mix_FreeChunk) free = nullptr;
  void operator()(Mix_Chunk* chunk) const { free(chunk); }
};
using ChunkPtr = std::unique_ptr<Mix_Chunk, ChunkDeleter>;

// Only RIFF WAVE images are clips. SDL_mixer would also try other decoders on anything else, and a permissive
// one could turn stray bytes into noise.
bool IsRiffWave(const std::vector<std::uint8_t>& image) {
  return image.size() >= 12 && std::memcmp(image.data(), "RIFF", 4) == 0 &&
         std::memcmp(image.data() + 8, "WAVE", 4) == 0;
}

ChunkPtr LoadClip(const MixerLibrary& mixer, const std::vector<std::uint8_t>& image) {
  if (!IsRiffWave(image)) return nullptr;
  SDL_RWops* source = mixer.sdl()->RWFromConstMem(image.data(), static_cast<int>(image.size()));
  if (source == nullptr) return nullptr;
  // freesrc = 1: the loader closes the source whether or not it succeeds.
  return ChunkPtr(mixer.LoadWAV_RW(source, 1), ChunkDeleter{mixer.FreeChunk});
}

constexpr int kNoClip = -1;

}  // namespace

struct MixerSoundBank::Impl {
  // Declared in the order they come up; they go down in reverse: chunks, then the device, then the subsystem,
  // and the library last.
  MixerLibrary mixer;
  AudioSubsystem subsystem{mixer.sdl()};
  MixerDevice device{mixer, subsystem.ready()};
  // By clip index; null for a clip whose image did not load, which then stays silent.
  std::vector<ChunkPtr> chunks;
  // The clip each mixer channel was last started with, so that Stop finds every copy.
  std::vector<int> channelClip;

  Mix_Chunk* Chunk(int clip) const {
    if (!device.open() || clip < 0 || clip >= static_cast<int>(chunks.size())) return nullptr;
    return chunks[static_cast<std::size_t>(clip)].get();
  }

  // A channel with nothing playing, or a new one when every channel is busy.
  int FreeChannel() {
    const int count = mixer.AllocateChannels(-1);
    for (int channel = 0; channel < count; ++channel) {
      if (mixer.Playing(channel) == 0) return channel;
    }
    if (mixer.AllocateChannels(count + 1) != count + 1) return -1;
    return count;
  }

  void TrackChannels() { channelClip.resize(static_cast<std::size_t>(mixer.AllocateChannels(-1)), kNoClip); }
};

MixerSoundBank::MixerSoundBank(Images images)
    : MixerSoundBank([images = std::move(images)]() mutable { return std::move(images); }) {
  Open();
}

MixerSoundBank::MixerSoundBank(std::function<Images()> loadImages) : loadImages_(std::move(loadImages)) {}

MixerSoundBank::~MixerSoundBank() = default;

void MixerSoundBank::Open() {
  if (impl_) return;
  impl_ = std::make_unique<Impl>();
  if (!impl_->mixer.loaded()) {
    qCWarning(lcSound, "no sound library (%s); the match will be silent", impl_->mixer.missing());
    return;
  }
  if (!impl_->device.open()) {
    // One line instead of the sound library's own, so that the operator knows before the match starts.
    qCWarning(lcSound, "no sound device; the match will be silent");
    return;
  }
  const Images images = loadImages_ ? std::exchange(loadImages_, {})() : Images{};
  impl_->chunks.reserve(images.size());
  for (const auto& image : images) impl_->chunks.push_back(LoadClip(impl_->mixer, image));
  impl_->TrackChannels();
}

std::chrono::milliseconds MixerSoundBank::Play(int clip) {
  // A match started before the program got round to opening the device still hears its cue.
  Open();
  Mix_Chunk* chunk = impl_->Chunk(clip);
  if (chunk == nullptr) return {};
  const bool looped = IsLooped(clip);
  // A looped clip restarts from its beginning rather than playing beside itself.
  if (looped) Stop(clip);
  const int channel = impl_->FreeChannel();
  if (channel < 0) return {};
  impl_->TrackChannels();
  impl_->mixer.Volume(channel, muted_ ? 0 : MIX_MAX_VOLUME);
  // What the Mix_PlayChannel macro expands to: no time limit.
  if (impl_->mixer.PlayChannelTimed(channel, chunk, looped ? -1 : 0, -1) != channel) return {};
  impl_->channelClip[static_cast<std::size_t>(channel)] = clip;
  // A looped clip never ends by itself.
  return looped ? std::chrono::milliseconds(0) : impl_->device.Length(*chunk);
}

void MixerSoundBank::Stop(int clip) {
  // Nothing can be playing on a device not opened yet.
  if (!impl_ || impl_->Chunk(clip) == nullptr) return;
  for (std::size_t channel = 0; channel < impl_->channelClip.size(); ++channel) {
    if (impl_->channelClip[channel] != clip) continue;
    impl_->mixer.HaltChannel(static_cast<int>(channel));
    impl_->channelClip[channel] = kNoClip;
  }
}

void MixerSoundBank::SetMuted(bool muted) {
  muted_ = muted;
  // What plays now goes quiet (or loud) at once; what plays next is set as it starts.
  if (impl_ && impl_->mixer.loaded() && impl_->device.open())
    impl_->mixer.Volume(-1, muted ? 0 : MIX_MAX_VOLUME);
}

bool MixerSoundBank::deviceReady() const {
  return impl_ && impl_->device.open();
}

int MixerSoundBank::PlayingCopies(int clip) const {
  if (!impl_ || impl_->Chunk(clip) == nullptr) return 0;
  int copies = 0;
  for (std::size_t channel = 0; channel < impl_->channelClip.size(); ++channel) {
    if (impl_->channelClip[channel] == clip && impl_->mixer.Playing(static_cast<int>(channel)) != 0) ++copies;
  }
  return copies;
}

}  // namespace vellacorde
