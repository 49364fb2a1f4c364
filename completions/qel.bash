# bash completion for qel: the long options, the switch letters and file names.

_qel() {
  local word=${COMP_LINE:0:COMP_POINT}
  word=${word##*[[:space:]]}  # the whole word being typed, "=" and "," included
  local -a replies=()
  local types="tga gif bmp pcx jpg fli flc tif png webp heif avif jxl jp2 j2k psd ico cur svg qoi
    pnm iff pict pcd gem wpg msp dcx sgi sun xbm xpm degas neo macpaint cut"
  case $word in
    --types=*)
      local list=${word#--types=} done=""
      [[ $list == *,* ]] && done=${list%,*},
      mapfile -t replies < <(compgen -P "--types=$done" -W "$types" -- "${list##*,}")
      compopt -o nospace 2>/dev/null
      ;;
    --sqlite=*)
      mapfile -t replies < <(compgen -f -P --sqlite= -- "${word#--sqlite=}")
      ;;
    --jobs=*)
      mapfile -t replies < <(compgen -P --jobs= -W "1 2 4 8 16" -- "${word#--jobs=}")
      ;;
    --*)
      mapfile -t replies < <(compgen -W "--exact --json --csv --sqlite= --recursive --by-content
        --types= --archives --hash --jobs= --help --version --" -- "$word")
      [[ ${#replies[@]} -eq 1 && ${replies[0]} == *= ]] && compopt -o nospace 2>/dev/null
      ;;
    -[tgbxjicfl]?*)  # a list or log file name right after its switch letter
      mapfile -t replies < <(compgen -f -P "${word:0:2}" -- "${word:2}")
      ;;
    -*)
      mapfile -t replies < <(compgen -W '-t -g -b -x -j -i -c -f -l -p -h -2 -\?' -- "$word")
      [[ ${#replies[@]} -eq 1 && ${replies[0]} == -[tgbxjicfl] ]] && compopt -o nospace 2>/dev/null
      ;;
    *)
      return 0  # file and directory names, by readline's own completion
      ;;
  esac
  # Readline replaces only the text after the last word break ("=" and ":" among them), so
  # the part of the word before it is taken off each reply.
  local head=""
  [[ $COMP_WORDBREAKS == *=* && $word == *=* ]] && head=${word%=*}=
  COMPREPLY=("${replies[@]#"$head"}")
}

complete -o default -o bashdefault -F _qel qel
