/** A layout area in percent of the screen. */
export interface AreaRect {
  top: number;
  left: number;
  width: number;
  height: number;
}

export type ItemType = "song" | "bible" | "clock" | "image" | "empty";

/** What the projection draws; keys as the native side writes them. */
export interface ProjectionPayload {
  title: string;
  content: string;
  background: string | null;
  item_type: ItemType | string;
  title_color?: string | null;
  lyrics_color?: string | null;
  title_font?: string | null;
  title_size?: number | null;
  title_weight?: string | null;
  lyrics_font?: string | null;
  lyrics_size?: number | null;
  lyrics_weight?: string | null;
  projection_mode?: string | null;
  image_path?: string | null;
  is_image?: boolean;
  is_finished?: boolean | null;
  clock_bg_color?: string | null;
  clock_background?: string | null;
  clock_position?: string | null;
  title_area?: AreaRect | null;
  content_area?: AreaRect | null;
  lyrics_area?: AreaRect | null;
  bible_title_area?: AreaRect | null;
  bible_content_area?: AreaRect | null;
  token?: number;
  transition?: string;
}

export interface MonitorInfo {
  name: string;
  label: string;
  width: number;
  height: number;
  scale_factor: number;
  position_x: number;
  position_y: number;
}

export const EMPTY_PAYLOAD: ProjectionPayload = {
  title: "",
  content: "",
  background: null,
  item_type: "empty",
};
