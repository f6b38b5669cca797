#include "console/sound_cue_bank.h"

// Stand-in until the mixer bank lands: behaves as a bank without a device.
namespace vellacorde {

struct MixerSoundBank::Impl {};
MixerSoundBank::MixerSoundBank(std::vector<std::vector<std::uint8_t>>) {}
MixerSoundBank::~MixerSoundBank() = default;
void MixerSoundBank::Play(int, bool) {}
void MixerSoundBank::Stop(int) {}
bool MixerSoundBank::deviceReady() const { return false; }
int MixerSoundBank::PlayingCopies(int) const { return 0; }

}  // namespace vellacorde
